#!/usr/bin/env bash
# Builds everything and runs every test.
#   ./test.sh          normal build in build/
#   ./test.sh asan     clang build with address and undefined sanitizers in build-asan/
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)
case "${1:-}" in
  asan)
    CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DORB_SANITIZE=ON -DORB_BENCH=OFF -DORB_WARNINGS_AS_ERRORS=ON -DORB_PEDANTIC=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
    cmake --build build-asan -j "$jobs"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600
    ;;
  "")
    cmake -S . -B build -G Ninja -DORB_WARNINGS_AS_ERRORS=ON -DORB_PEDANTIC=ON >/dev/null
    cmake --build build -j "$jobs"
    ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
    ;;
  *) echo "usage: $0 [asan]" >&2; exit 2 ;;
esac
