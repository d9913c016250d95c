#!/usr/bin/env bash
# The main job against a build: the settings table made into the setup main_job.set by the
# program's own setup writer, the acquisition program started headless on it with -start, the
# autosaved data file awaited, "Quit" sent over the program's link, the program's end awaited,
# and the data file read back into a summary.
#   scripts/main_job.sh <build folder> [data folder]
# Without a data folder a new one is made under /tmp. Every failing step says which step failed
# and ends the script with a non-zero code; when the program ended or idled for a question it
# could not be answered headless, the popups it logged follow. Settings for tests of other runs
# and of the failure paths:
#   QD_MAIN_JOB_TYPE      the simulated module type (default 184)
#   QD_MAIN_JOB_TABLE     a settings table to use instead of app/main_job/main_job_settings.txt
#   QD_MAIN_JOB_DATA      the name of the data file to wait for and read back (default main_job.wfx)
#   QD_MAIN_JOB_SETUP     a setup file to use instead of the one written from the table
#   QD_MAIN_JOB_PROGRAM   the program to start instead of the acquisition program
#   QD_MAIN_JOB_WAIT      seconds to wait for the data file (default 60)
#   QD_MAIN_JOB_END_WAIT  seconds to wait for the program's end after "Quit" (default 20)
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: main_job.sh <build folder> [data folder]}
app=$build/app
program=${QD_MAIN_JOB_PROGRAM:-$app/tpxm_32r64}
table=${QD_MAIN_JOB_TABLE:-$root/app/main_job/main_job_settings.txt}
wait_file=${QD_MAIN_JOB_WAIT:-60}
wait_end=${QD_MAIN_JOB_END_WAIT:-20}
type=${QD_MAIN_JOB_TYPE:-184}
switches=(-s"$type" -info)
# the program's link service is named for its module family, type and module count
case $type in
  121 | 136) service=MEVT-${type}_S1 ;;
  *) service=MTPX-${type}_S1 ;;
esac
pid=

fail() {
  echo "main job: step \"$1\" failed: $2" >&2
  exit 1
}

# A program still running when the script ends (after a failure) is ended with it.
finish() {
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
}
trap finish EXIT

# A file that exists and has kept its size for half a second.
settled() {
  [[ -f $1 ]] || return 1
  local a b
  a=$(stat -c %s "$1") || return 1
  sleep 0.5
  b=$(stat -c %s "$1" 2>/dev/null) || return 1
  [[ $a == "$b" && $a -gt 0 ]]
}

# folder: a new one under /tmp, or the one given (made when missing)
if [[ $# -ge 2 ]]; then
  folder=$2
  mkdir -p "$folder" || fail folder "cannot make $folder"
else
  folder=$(mktemp -d /tmp/main_job.XXXXXX) || fail folder "cannot make a folder under /tmp"
fi
folder=$(cd "$folder" && pwd)
for f in "$app/main_job_tool" "$program" "$build/platform/dde/tools/dde_execute"; do
  [[ -x $f ]] || fail build "$f is missing (build first)"
done
# The run keeps its settings, and its link sockets, to itself: the registry's data directory
# points at the folder, and nothing of the user's settings changes.
export QD_REGISTRY_USER_DIR=$folder/settings QD_REGISTRY_MACHINE_DIR=$folder/settings
export XDG_RUNTIME_DIR=$folder/run
mkdir -p -m 700 "$QD_REGISTRY_USER_DIR" "$XDG_RUNTIME_DIR" || fail folder "cannot make its settings"
unset DISPLAY WAYLAND_DISPLAY
setup=$folder/main_job.set
data=$folder/${QD_MAIN_JOB_DATA:-main_job.wfx}
rm -f "$data"

# setup: written by the program's setup writer from the table, then read back by its reader
if [[ -n ${QD_MAIN_JOB_SETUP:-} ]]; then
  [[ -f $QD_MAIN_JOB_SETUP ]] || fail setup "the setup $QD_MAIN_JOB_SETUP does not exist"
  cp "$QD_MAIN_JOB_SETUP" "$setup" || fail setup "cannot copy $QD_MAIN_JOB_SETUP"
else
  "$app/main_job_tool" setup "$table" "$folder" "${switches[@]}" || fail setup "cannot write $setup"
fi
[[ -f $setup ]] || fail setup "$setup was not written"
"$app/main_job_tool" check "$setup" "${switches[@]}" || fail setup "$setup is damaged"

# start: the program headless in the background, the measurement started at once
"$program" "${switches[@]}" -start "-l$setup" --headless >"$folder/program.out" 2>&1 &
pid=$!
echo "main job: $program ${switches[*]} -start -l$setup (process $pid, data in $folder)"

# What the program said without its windows: its popups, one a line, as it logged them.
said() {
  grep -a '^Popup ' "$folder/program.out" 2>/dev/null | head -5
}

# measurement: the autosaved data file appears whole
for ((i = 0; i < wait_file * 4; ++i)); do
  settled "$data" && break
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    rc=$?
    pid=
    reason=$(said)
    fail measurement "the program ended before $data was saved (exit code $rc)${reason:+; it said:
$reason}"
  fi
  sleep 0.25
done
reason=$(said)
settled "$data" || fail measurement "no data file $data within $wait_file s${reason:+; the program said:
$reason}"

# quit: the program is told over its link, then ends on its own
"$build/platform/dde/tools/dde_execute" "$service" Quit || fail quit "\"Quit\" to $service"
for ((i = 0; i < wait_end * 10; ++i)); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail end "the program did not end within $wait_end s of \"Quit\""
wait "$pid"
rc=$?
pid=
[[ $rc -eq 0 ]] || fail end "the program ended with code $rc"

# summary: the data file read back by the program's reader
"$app/main_job_tool" summary "$data" "${switches[@]}" || fail summary "cannot read $data back"
