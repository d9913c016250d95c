#!/usr/bin/env bash
# Set-up, the sanitizer build, a short fuzzing run of every reader of outside input, and every
# test. A sanitizer report or a fuzzer finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh test
bash scripts/fuzz.sh smoke 20

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build/test -j "$(nproc)" --output-on-failure --no-tests=error
