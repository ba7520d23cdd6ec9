#!/usr/bin/env bash
# Counts every system call per operation of each row of storage_bench,
# phase by phase, under strace -c -f: each row is run once with its first
# 0, 1, 2, 3 and 4 phases (store, get, walk, delete; 64-byte records), and
# a phase's calls are the difference of two runs divided by its operations.
#   bench/storage_syscalls.sh [build/bench/storage_bench] [ROW...]
# ROW is kill:NAME or sync:NAME (default: every row of both levels), or
# start:NAME, a row of the start table (open, one get, close): its calls
# per start are the difference of runs of 0 and 100 starts.
set -euo pipefail
export LC_ALL=C
bench=${1:-build/bench/storage_bench}
shift || true
rows=("$@")
if [ ${#rows[@]} -eq 0 ]; then
  rows=(kill:orb kill:sqlite kill:sqlite-wal kill:lmdb sync:orb sync:sqlite-wal sync:sqlite sync:lmdb)
fi
command -v strace >/dev/null || { echo "storage_syscalls.sh: strace is not installed" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
phases=(setup store get walk delete)
printf '%-16s %-7s %7s   %s\n' row phase calls/op 'by call (at least 0.01 per operation)'
# Per-call differences of two counts, divided by ops, as one line.
per_op() {
  join -a1 -a2 -e 0 -o 0,1.2,2.2 "$1" "$2" |
    awk -v ops="$3" -v row="$4" -v phase="$5" '
      { d = ($2 - $3) / ops; if (d >= 0.01) { list = list sprintf(" %s %.2f", $1, d) }; total += $2 - $3 }
      END { printf "%-16s %-7s %7.2f  %s\n", row, phase, total / ops, list }'
}
for row in "${rows[@]}"; do
  ops=0
  if [[ $row == start:* ]]; then
    for n in 0 100; do
      ORB_BENCH_ROW=$row ORB_BENCH_STARTS=$n strace -f -c -o "$tmp/$n" "$bench" >/dev/null || {
        echo "storage_syscalls.sh: $row failed (or has no such row)" >&2
        continue 2
      }
      awk '$1 ~ /^[0-9.]+$/ && $NF != "total" { print $NF, $4 }' "$tmp/$n" | sort >"$tmp/$n.calls"
    done
    per_op "$tmp/100.calls" "$tmp/0.calls" 100 "$row" start
    continue
  fi
  for n in 0 1 2 3 4; do
    out=$(ORB_BENCH_ROW=$row ORB_BENCH_PHASES=$n strace -f -c -o "$tmp/$n" "$bench") || {
      echo "storage_syscalls.sh: $row failed (or has no such row)" >&2
      continue 2
    }
    ops=$(sed -n 's/.*phases, \([0-9]*\) operations.*/\1/p' <<<"$out")
    # "calls" is the fourth column; the errors column may be empty.
    awk '$1 ~ /^[0-9.]+$/ && $NF != "total" { print $NF, $4 }' "$tmp/$n" | sort >"$tmp/$n.calls"
  done
  for n in 1 2 3 4; do
    per_op "$tmp/$n.calls" "$tmp/$((n - 1)).calls" "$ops" "$row" "${phases[$n]}"
  done
done
