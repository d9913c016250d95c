#!/usr/bin/env bash
# Set-up, the optimised build, and the main job on its simulated default.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh release
exec build/release/app/tpxm_32r64 "$@"
