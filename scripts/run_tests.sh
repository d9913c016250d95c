#!/usr/bin/env bash
# Set-up, the sanitizer build, a short fuzzing run of every reader of outside input, and every
# test; then the ThreadSanitizer build and, under it, every test of a suite whose name ends in
# "Threads". A sanitizer report or a fuzzer finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh test
bash scripts/fuzz.sh smoke 20

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build/test -j "$(nproc)" --output-on-failure --no-tests=error

# Code shared between threads: its tests are the suites named "...Threads".
bash scripts/build.sh tsan
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan -R 'Threads\.' -j "$(nproc)" --output-on-failure --no-tests=ignore
