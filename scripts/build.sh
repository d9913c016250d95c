#!/usr/bin/env bash
# Configures and builds one of the builds: "release" (optimised), "test" (AddressSanitizer and
# UndefinedBehaviorSanitizer) or "tsan" (ThreadSanitizer, for the tests of code shared between
# threads).
set -euo pipefail
cd "$(dirname "$0")/.."

kind=${1:-release}
jobs=$(nproc)
case "$kind" in
  release)
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQD_BUILD_TESTS=OFF ;;
  test)
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQD_SANITIZE=ON -DQD_WERROR=ON ;;
  tsan)
    cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQD_TSAN=ON -DQD_WERROR=ON \
      -DQD_BUILD_BENCH=OFF ;;
  *)
    echo "usage: $0 release|test|tsan" >&2
    exit 2 ;;
esac
cmake --build "build/$kind" -j "$jobs"
