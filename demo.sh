#!/usr/bin/env bash
# Builds everything, prepares a demo installation in demo/ and starts the
# menu shell cqvt there (or, without a terminal, tells how to start each
# program). Starting it again keeps what the user changed: SYSPARMS.IDX and
# the demo data are only made when they are missing.
#
#   ./demo.sh                     build in build/, prepare demo/, start cqvt
#   ./demo.sh --no-build          use the programs already built
#   ./demo.sh --build-dir DIR     build in (or take the programs from) DIR
#   ./demo.sh --dir DIR           the installation directory (default demo/)
#   ./demo.sh --prepare-only      prepare the installation, do not start cqvt
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
bin="$root/build"
demo="$root/demo"
build=1
start=1
while [ $# -gt 0 ]; do
  case "$1" in
    --no-build) build=0 ;;
    --build-dir) [ $# -ge 2 ] || { echo "demo.sh: --build-dir needs a directory" >&2; exit 2; }
                 bin=$(mkdir -p "$2" && cd "$2" && pwd); shift ;;
    --dir) [ $# -ge 2 ] || { echo "demo.sh: --dir needs a directory" >&2; exit 2; }
           demo="$2"; shift ;;
    --prepare-only) start=0 ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

if [ "$build" = 1 ]; then
  jobs=$(nproc 2>/dev/null || echo 2)
  cmake -S . -B "$bin" -G Ninja >/dev/null
  cmake --build "$bin" -j "$jobs"
fi

if [ ! -x "$bin/tools/orbinstall/orbinstall" ]; then
  echo "demo.sh: nothing is built yet in $bin; run ./demo.sh without --no-build first (it builds everything)." >&2
  exit 1
fi

# The installation: SYSPARMS.IDX with the coming market holidays, the
# message files of the build and the data directory.
mkdir -p "$demo/DATA"
demo=$(cd "$demo" && pwd)
if [ ! -f "$demo/SYSPARMS.IDX" ]; then
  "$bin/tools/orbinstall/orbinstall" --dir "$demo" --data-dir DATA/ --printer HPL --quiet
fi
# The help texts follow the build.
for msg in QVTMOD1.MSG QVT.MSG ORBLIB.MSG; do
  if [ -f "$bin/messages/$msg" ]; then cp "$bin/messages/$msg" "$demo/"; fi
done

# Demo securities, price histories and accounts (kept when already there).
if [ -x "$bin/tools/demodata/demodata" ]; then (cd "$demo" && "$bin/tools/demodata/demodata"); fi

# Today as a day number (1980-01-01 is day 1), as the menu shell passes it.
today=$(( $(date -u -d "$(date +%F)" +%s) / 86400 - 3651 ))

cat <<TEXT
Demo installation ready in $demo (data directory DATA).
The menu shell: cd $demo && $bin/tools/cqvt/cqvt --bin-dir $bin
A program by hand, from inside the installation:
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
(each program is $bin/NAME/NAME). Printer output goes to $demo/PRINTER.OUT
unless the printer line of orb.conf or ORB_PRINTER names another destination.
TEXT

if [ "$start" = 1 ] && [ -x "$bin/tools/cqvt/cqvt" ] && [ -t 0 ] && [ -t 1 ]; then
  cd "$demo" && exec "$bin/tools/cqvt/cqvt" --bin-dir "$bin"
fi
