#!/usr/bin/env bash
# Configures and builds one of the two builds: "release" (optimised) or "test" (sanitizers).
set -euo pipefail
cd "$(dirname "$0")/.."

kind=${1:-release}
jobs=$(nproc)
case "$kind" in
  release)
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQD_BUILD_TESTS=OFF ;;
  test)
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQD_SANITIZE=ON -DQD_WERROR=ON ;;
  *)
    echo "usage: $0 release|test" >&2
    exit 2 ;;
esac
cmake --build "build/$kind" -j "$jobs"
