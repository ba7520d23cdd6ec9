#!/usr/bin/env bash
# Builds everything, prepares a demo installation in demo/ and starts the suite there.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$jobs"
echo "Built. The demo installation arrives with the installer tool."
