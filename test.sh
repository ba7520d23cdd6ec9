#!/usr/bin/env bash
# Builds everything and runs every test.
#   ./test.sh          normal build in build/
#   ./test.sh asan     clang build with address and undefined sanitizers in build-asan/
#   ./test.sh release  optimised build as packagers make it (-DCMAKE_BUILD_TYPE=Release) in build-release/
#   ./test.sh --help   this text
set -euo pipefail
cd "$(dirname "$0")"
if [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
  sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
jobs=$(nproc 2>/dev/null || echo 2)
# The number readers are also tested under a decimal-comma locale.
if ! locale -a 2>/dev/null | grep -qiE '^(de_DE|fr_FR|nl_NL|it_IT|es_ES|ru_RU)\.utf-?8$'; then
  echo "test.sh: no decimal-comma locale (de_DE.UTF-8) is installed: the decimal-comma tests will be skipped." >&2
  echo "test.sh: to run them: sudo apt-get install locales && sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8" >&2
fi
case "${1:-}" in
  asan)
    CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DORB_SANITIZE=ON -DORB_BENCH=OFF -DORB_WARNINGS_AS_ERRORS=ON -DORB_PEDANTIC=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
    cmake --build build-asan -j "$jobs"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0 \
      ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600
    ;;
  release)
    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORB_WARNINGS_AS_ERRORS=ON -DORB_PEDANTIC=ON >/dev/null
    cmake --build build-release -j "$jobs"
    ctest --test-dir build-release --output-on-failure -j "$jobs" --timeout 600
    ;;
  "")
    cmake -S . -B build -G Ninja -DORB_WARNINGS_AS_ERRORS=ON -DORB_PEDANTIC=ON >/dev/null
    cmake --build build -j "$jobs"
    ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600
    ;;
  *) echo "usage: $0 [asan|release] (see $0 --help)" >&2; exit 2 ;;
esac
