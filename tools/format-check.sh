#!/usr/bin/env bash
# Lists the C++ files of the repository that clang-format (with the
# repository's .clang-format) would change, and exits 1 when there is one.
#   tools/format-check.sh          check every tracked .cpp and .h
#   tools/format-check.sh --fix    format them in place instead
#   tools/format-check.sh --help   this text
# CLANG_FORMAT names the formatter (default: clang-format-14, else clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
  sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
format="${CLANG_FORMAT:-}"
if [ -z "$format" ]; then
  format=$(command -v clang-format-14 || command -v clang-format || true)
fi
if [ -z "$format" ]; then
  echo "format-check: no clang-format found (apt-get install clang-format)" >&2
  exit 2
fi
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
case "${1:-}" in
  --fix)
    printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc 2>/dev/null || echo 2)" "$format" -i --style=file
    exit 0
    ;;
  "") ;;
  *) echo "usage: $0 [--fix] (see $0 --help)" >&2; exit 2 ;;
esac
unformatted=0
for f in "${files[@]}"; do
  if ! "$format" --style=file "$f" | cmp -s - "$f"; then
    echo "$f"
    unformatted=$((unformatted + 1))
  fi
done
if [ "$unformatted" -gt 0 ]; then
  echo "format-check: $unformatted file(s) not formatted; tools/format-check.sh --fix formats them" >&2
  exit 1
fi
