#!/usr/bin/env bash
# Set-up, the optimised build, and the main job: the acquisition program tpxm_32r64 runs a
# simulated FIFO measurement of one TPX-184 from a setup made by its own setup writer, headless,
# until its autosaved data file is there; it is then told "Quit" over its link, and the data
# file is read back into a summary (scripts/main_job.sh). The argument, when given, is the data
# folder (default a new one under /tmp).
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh || { echo 'main job: step "set-up" failed' >&2; exit 1; }
bash scripts/build.sh release || { echo 'main job: step "build" failed' >&2; exit 1; }
exec bash scripts/main_job.sh build/release "$@"
