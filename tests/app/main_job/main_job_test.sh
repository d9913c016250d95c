#!/usr/bin/env bash
# The main job as a test, against a build: the run itself, its files checked by tools that do not
# come from the program, and the failure paths, each of which must end the job with a message
# naming the failed step and a non-zero code.
#   main_job_test.sh <build folder> <checker> run|evt|cycles|limit|missing-setup|damaged-setup|
#                    no-end|no-data-file|ends-early|run-twice|photon-file-blocked
set -uo pipefail

root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$1
checker=$2
case_name=$3
work=$(mktemp -d /tmp/main_job_test.XXXXXX)
trap '[[ -n ${KEEP:-} ]] || rm -rf "$work"' EXIT
job=$root/scripts/main_job.sh

here=$root/tests/app/main_job

# Runs the job into a new folder (or into $into when set); its output goes to $work/out, its
# exit code to $rc.
run_job() {
  local folder=${into:-$work/run.$RANDOM}
  "$@" bash "$job" "$build" "$folder" >"$work/out" 2>&1
  rc=$?
  last_folder=$folder
}

# The job ended well: its code 0, and every line pattern given is in its output.
expect_done() {
  [[ $rc -eq 0 ]] || { echo "FAIL: the main job ended with $rc"; cat "$work/out"; exit 1; }
  local want
  for want in "$@"; do
    grep -q "$want" "$work/out" || { echo "FAIL: no line \"$want\" in the output"; cat "$work/out"; exit 1; }
  done
}

# The summary of data file $1 of the last run, by the program's reader, into $work/summary.
summary_of() {
  QD_REGISTRY_USER_DIR=$last_folder/settings QD_REGISTRY_MACHINE_DIR=$last_folder/settings \
    "$build/app/main_job_tool" summary "$1" -s184 -info >"$work/summary" 2>&1 ||
    { echo "FAIL: no summary of $1"; cat "$work/summary"; exit 1; }
}
# The photons the summary read.
photons_of_summary() { sed -n 's/^photons read: \([0-9]*\)$/\1/p' "$work/summary"; }
# The stop time in seconds and the module's state word the summary gives.
stop_time_of_summary() { sed -n 's/^stop: status 0x[0-9a-f]* after \([0-9.e+-]*\) s$/\1/p' "$work/summary"; }
stop_status_of_summary() { sed -n 's/^stop: status \(0x[0-9a-f]*\) after .*/\1/p' "$work/summary"; }
# Whether the state word $1 has "collection time over" (bit 0x0004).
ended_on_time() { (( ($1 & 0x0004) != 0 )); }

# The job failed at step $1: a non-zero code and the step named.
expect_failed_step() {
  if [[ $rc -eq 0 ]]; then
    echo "FAIL: the job succeeded, expected step \"$1\" to fail"; cat "$work/out"; exit 1
  fi
  if ! grep -q "main job: step \"$1\" failed: " "$work/out"; then
    echo "FAIL: no message of step \"$1\""; cat "$work/out"; exit 1
  fi
  grep "main job: step" "$work/out"
}

# A stand-in for the program: runs the real one with the arguments given, changed by $1.
stand_in() {
  local file=$work/program_$1.sh
  case $1 in
    keeps-running)   # ends the real program's run, then stays
      printf '#!/usr/bin/env bash\n"%s" "$@"\nexec sleep 600\n' "$build/app/tpxm_32r64" >"$file" ;;
    ends-at-once)    # a program that fails at its start
      printf '#!/usr/bin/env bash\nexit 3\n' >"$file" ;;
    never-starts)    # the real program without the start switch: it idles
      printf '#!/usr/bin/env bash\nargs=()\nfor a in "$@"; do [[ $a == -start ]] || args+=("$a"); done\nexec "%s" "${args[@]}"\n' \
        "$build/app/tpxm_32r64" >"$file" ;;
  esac
  chmod +x "$file"
  echo "$file"
}

case $case_name in
  run)
    run_job env
    cat "$work/out"
    [[ $rc -eq 0 ]] || { echo "FAIL: the main job ended with $rc"; exit 1; }
    for want in "^module: TPX-184, mode 11 (FIFO)$" "^measurement time: 4 s, stopped on time" \
                "^macro-time clock: 50 ns$" "^rates:" \
                "^channel 1: [1-9][0-9]* photons, decay curve peak" "main_job_000.tpx [1-9][0-9]* bytes" \
                "main_job.wfx [1-9][0-9]* bytes"; do
      grep -q "$want" "$work/out" || { echo "FAIL: no line \"$want\" in the summary"; exit 1; }
    done
    photons=$(sed -n 's/^photons read: \([0-9]*\)$/\1/p' "$work/out")
    [[ -n $photons && $photons -gt 0 ]] || { echo "FAIL: no photon count"; exit 1; }
    "$checker" "$last_folder/main_job.wfx" "$last_folder/main_job_000.tpx" "$photons" "$build/app/tpxm.ini" || exit 1
    # loaded and saved again by the program, the data file keeps every description byte for byte
    "$build/app/main_job_tool" resave "$last_folder/main_job.wfx" "$last_folder/again.wfx" -s184 -info >/dev/null ||
      { echo "FAIL: the data file cannot be loaded and saved again"; exit 1; }
    "$checker" --same-descriptions "$last_folder/main_job.wfx" "$last_folder/again.wfx" || exit 1
    # the channels' photons add up to the photons read
    sum=$(sed -n 's/^channel [0-9]*: \([0-9]*\) photons.*/\1/p' "$work/out" | awk "{s += \$1} END {print s + 0}")
    [[ $sum -eq $photons ]] || { echo "FAIL: channels hold $sum photons, $photons read"; exit 1; }
    rm -rf "$last_folder" ;;
  evt)
    # the main job on an EVT-121: a decay curve with counts saved, and "Quit" ends the program
    run_job env QD_MAIN_JOB_TYPE=121 QD_MAIN_JOB_TABLE="$here/evt_settings.txt"
    cat "$work/out"
    expect_done "^module: EVT-121, mode 74 (FIFO)$" "^measurement time: 4 s, stopped on time" \
                "^macro-time clock: 0.082305 ns$" "^stop: status 0x[0-9a-f]* after 4" \
                "^channel 11: [1-9][0-9]* photons"
    counts=$(sed -n 's/^channel 11: \([0-9]*\) photons.*/\1/p' "$work/out")
    "$checker" --counts "$last_folder/main_job.wfx" "$counts" || exit 1
    ls "$last_folder"/fifo_raw_9-16_000.tpx >/dev/null || { echo "FAIL: no raw file of the second TDC"; exit 1; }
    rm -rf "$last_folder" ;;
  cycles)
    # three cycles: each one's data file and photon files, checked against each other
    run_job env QD_MAIN_JOB_TABLE="$here/cycles_settings.txt" QD_MAIN_JOB_DATA=main_job_c3.wfx
    cat "$work/out"
    expect_done "^measurement time: 1 s, stopped on time"
    for c in 1 2 3; do
      summary_of "$last_folder/main_job_c$c.wfx"
      photons=$(photons_of_summary)
      stop=$(stop_time_of_summary)
      echo "cycle $c: $photons photons, stopped after $stop s"
      [[ -n $photons && -n $stop ]] || { echo "FAIL: cycle $c has no photons or stop time"; cat "$work/summary"; exit 1; }
      awk "BEGIN {exit !($stop >= 0.9 && $stop < 1.5)}" || { echo "FAIL: cycle $c stopped after $stop s"; exit 1; }
      ended_on_time "$(stop_status_of_summary)" || { echo "FAIL: cycle $c did not end on its time"; exit 1; }
      "$checker" "$last_folder/main_job_c$c.wfx" "$last_folder/main_job_c${c}_000.tpx" "$photons" \
        "$build/app/tpxm.ini" || exit 1
      # one setup beside the cycle's sequence, named for its first file
      sets=$(cd "$last_folder" && ls main_job_c${c}_*.set)
      [[ $sets == "main_job_c${c}_000.set" ]] || { echo "FAIL: cycle $c has the setups $sets"; exit 1; }
    done
    rm -rf "$last_folder" ;;
  limit)
    # a photon file of at most 32 kB: the run stops when it is full, and its description says when
    run_job env QD_MAIN_JOB_TABLE="$here/limit_settings.txt"
    cat "$work/out"
    expect_done "^measurement time: 4 s, stopped on time" "main_job.tpx [1-9][0-9]* bytes"
    summary_of "$last_folder/main_job.wfx"
    photons=$(photons_of_summary)
    stop=$(stop_time_of_summary)
    awk "BEGIN {exit !($stop > 0 && $stop < 3.9)}" || { echo "FAIL: the limit stop reads as a stop after $stop s"; exit 1; }
    status=$(stop_status_of_summary)
    ! ended_on_time "$status" || { echo "FAIL: the limit stop reads as a stop on time ($status)"; exit 1; }
    size=$(stat -c %s "$last_folder/main_job.tpx")
    [[ $size -le 32766 ]] || { echo "FAIL: the photon file has $size bytes, above the limit"; exit 1; }
    "$checker" "$last_folder/main_job.wfx" "$last_folder/main_job.tpx" "$photons" "$build/app/tpxm.ini" || exit 1
    rm -rf "$last_folder" ;;
  missing-setup)
    run_job env QD_MAIN_JOB_SETUP="$work/no_such.set"
    expect_failed_step setup ;;
  damaged-setup)
    # not a setup at all, and a setup cut short
    printf 'not a setup file\n' >"$work/text.set"
    run_job env
    [[ $rc -eq 0 ]] || { echo "FAIL: the run for a whole setup failed"; cat "$work/out"; exit 1; }
    # cut inside the line of the collection time, so the last line read is a broken one
    at=$(grep -a -b -o "SP_COL_T" "$last_folder/main_job.set" | head -1 | cut -d: -f1)
    [[ -n $at ]] || { echo "FAIL: no SP_COL_T line in the setup"; exit 1; }
    head -c $((at + 5)) "$last_folder/main_job.set" >"$work/cut.set"
    for damaged in "$work/text.set" "$work/cut.set"; do
      run_job env QD_MAIN_JOB_SETUP="$damaged"
      expect_failed_step setup
    done ;;
  no-end)
    program=$(stand_in keeps-running)
    run_job env QD_MAIN_JOB_PROGRAM="$program" QD_MAIN_JOB_END_WAIT=2
    expect_failed_step end
    if pgrep -f "$program" >/dev/null; then echo "FAIL: the program was left running"; exit 1; fi ;;
  no-data-file)
    program=$(stand_in never-starts)
    run_job env QD_MAIN_JOB_PROGRAM="$program" QD_MAIN_JOB_WAIT=3
    expect_failed_step measurement
    if pgrep -f "$last_folder/main_job.set" >/dev/null; then echo "FAIL: the program was left running"; exit 1; fi ;;
  ends-early)
    program=$(stand_in ends-at-once)
    run_job env QD_MAIN_JOB_PROGRAM="$program"
    expect_failed_step measurement
    grep -q "the program ended before" "$work/out" || { echo "FAIL: the early end is not named"; exit 1; } ;;
  run-twice)
    # the second run in the same folder finds the first one's files: it overwrites them as its
    # settings say, or it fails with the question it could not have answered
    into=$work/twice
    run_job env
    [[ $rc -eq 0 ]] || { echo "FAIL: the first run failed"; cat "$work/out"; exit 1; }
    run_job env
    if [[ $rc -eq 0 ]]; then
      grep -q "main_job.wfx [1-9][0-9]* bytes" "$work/out" || { echo "FAIL: no data file"; cat "$work/out"; exit 1; }
    else
      grep -q "main job: step \"[a-z]*\" failed: " "$work/out" || { echo "FAIL: no failed step"; cat "$work/out"; exit 1; }
      grep -q '^Popup "' "$work/out" || { echo "FAIL: the question is not named"; cat "$work/out"; exit 1; }
    fi
    cat "$work/out" ;;
  photon-file-blocked)
    # a folder where the photon file goes: the headless start cannot start, says why and ends
    into=$work/blocked
    mkdir -p "$into/main_job_000.tpx"
    run_job env QD_MAIN_JOB_WAIT=60
    expect_failed_step measurement
    grep -q "the program ended before .* (exit code 3)" "$work/out" || { echo "FAIL: the program's end is not named"; cat "$work/out"; exit 1; }
    grep -q '^Popup "Warning": .*main_job_000.tpx.*cannot be opened for writing' "$work/out" ||
      { echo "FAIL: the reason is not named"; cat "$work/out"; exit 1; }
    grep -q 'main_job_000.tpx.*cannot be opened for writing' "$into/tpx_err.out" ||
      { echo "FAIL: the error output file has no line of it"; exit 1; } ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASS: $case_name"
