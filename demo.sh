#!/usr/bin/env bash
# Builds everything, prepares a demo installation in demo/ and starts the
# menu shell there (or, without a terminal, tells how to start each program).
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$jobs"

# The installation: SYSPARMS.IDX with this year's market holidays, the
# message files of the build and an empty data directory.
mkdir -p demo/DATA
build/tools/orbinstall/orbinstall --dir demo --data-dir DATA/ --printer HPL --quiet
for msg in QVTMOD1.MSG QVT.MSG ORBLIB.MSG; do
  if [ -f "build/messages/$msg" ]; then cp "build/messages/$msg" demo/; fi
done

# Demo securities, price histories and accounts (kept when already there).
if [ -x build/tools/demodata/demodata ]; then (cd demo && ../build/tools/demodata/demodata); fi

# Today as a day number (1980-01-01 is day 1), as the menu shell passes it.
today=$(( $(date -u -d "$(date +%F)" +%s) / 86400 - 3651 ))
bin=$(pwd)/build

cat <<TEXT
Demo installation ready in $(pwd)/demo (data directory demo/DATA).
Start a program from inside it, e.g.  cd demo && $bin/portmgr/portmgr Q $today 2NNNNNNN 0
  portmgr  Q $today 2NNNNNNN 0     master security list
  portmgr  Q $today 2NNNNNNN 1     include new data files
  portmgr  Q $today 1NNNNNNN 0     account list
  portmgr  Q $today 1NNNNNNN 1     portfolio
  portrpt  Q $today 3NNNNNYY 5     profit manager report
  portrpt  Q $today 3NNNNNYY 8     stop loss report
  portrpt  Q $today 3NNNNNYY 10    both reports of the report bundle
  portrpt  Q $today 4NNNNNNN 2     price update of a portfolio
  chartrpt Q $today 1NNNNNNN 4     stock charts
  chartrpt Q $today 1NNNNNNN 0     report bundle settings
Printer output goes to demo/PRINTER.OUT unless ORB_PRINTER names another sink.
TEXT

if [ -x build/tools/cqvt/cqvt ] && [ -t 0 ] && [ -t 1 ]; then
  cd demo && exec "$bin/tools/cqvt/cqvt" --bin-dir "$bin"
fi
