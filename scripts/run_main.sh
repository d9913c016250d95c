#!/usr/bin/env bash
# Set-up, the optimised build, and the main job on its simulated default: a FIFO and a
# histogram measurement of one simulated TPX-184 through the shared module library.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh release
# a simulated measurement through the shared library, as a user's C program runs one
exec build/release/examples/tpxm_measure "$@"
