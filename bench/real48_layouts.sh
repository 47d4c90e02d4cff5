#!/usr/bin/env bash
# real48 dump and load of a layout file of nested records and arrays against
# the same leaf fields given flat (--column TYPE@OFFSET:NAME for each column
# that `real48 layout` lists), side by side in the same rounds on the same
# million 64-byte records of bench/mixed_records.py: CSV and JSON Lines, on
# one job and on seven cores (taskset -c 0-6). Both give the same CSV.
# Each figure is the median of ROUNDS rounds (5 by default), each command
# into a new file after a sync.
# Usage: bench/real48_layouts.sh [build/default/bin] [ROUNDS]
set -euo pipefail
bin=${1:-build/default/bin}
rounds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
for tool in taskset python3; do
  command -v "$tool" > /dev/null || { echo "$tool is missing: install the Debian package" \
    "$(case $tool in taskset) echo util-linux;; python3) echo python3;; esac)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The records of mixed_records.py, declared with records and arrays.
cat > "$work/mixed.layout" <<'LAYOUT'
record Money
  price: real48
  quantity: i16
  ratio: f64
end
record Tail
  ok: bool
  code: array[1..8] of char
  flags: array[4] of hex[1]
end
id: u32
name: string[20]
money: Money
tail: Tail
total: f32
count: u16
spare: array[1..2, 0..1] of hex[1]
LAYOUT
nested=(--layout-file "$work/mixed.layout")
mapfile -t flat < <("$bin/real48" layout "${nested[@]}" --format jsonl | python3 -c '
import json, sys
for line in sys.stdin:
    column = json.loads(line)
    if "name" in column:
        print("--column")
        print("%s@%d:%s" % (column["type"], column["offset"], column["name"]))')
python3 "$here/mixed_records.py" "$work/records.dat" 1000000
"$bin/real48" dump "$work/records.dat" "${nested[@]}" --quiet > "$work/nested.csv"
"$bin/real48" dump "$work/records.dat" "${flat[@]}" --record-size 64 --quiet > "$work/flat.csv"
cmp -s "$work/nested.csv" "$work/flat.csv" || { echo "the nested layout and the flat columns wrote other rows" >&2; exit 1; }
"$bin/real48" dump "$work/records.dat" "${nested[@]}" --format jsonl --quiet > "$work/nested.jsonl"
"$bin/real48" dump "$work/records.dat" "${flat[@]}" --record-size 64 --format jsonl --quiet > "$work/flat.jsonl"
"$bin/real48" load "$work/flat.csv" "${flat[@]}" --record-size 64 -o "$work/flat.dat"
seven=("$(command -v taskset)" -c 0-6)

. "$here/rounds.sh"
for _ in $(seq "$rounds"); do
  for jobs in 1 7; do
    run=()
    [ "$jobs" = 7 ] && run=("${seven[@]}")
    for form in csv jsonl; do
      measure "dump-nested-$form-$jobs" "${run[@]}" "$bin/real48" dump "$work/records.dat" "${nested[@]}" \
        --format "$form" --quiet --jobs "$jobs"
      cmp -s "$work/out" "$work/nested.$form" || { echo "dump --jobs $jobs wrote other rows" >&2; exit 1; }
      measure "dump-flat-$form-$jobs" "${run[@]}" "$bin/real48" dump "$work/records.dat" "${flat[@]}" \
        --record-size 64 --format "$form" --quiet --jobs "$jobs"
      measure "load-nested-$form-$jobs" "${run[@]}" "$bin/real48" load "$work/nested.$form" "${nested[@]}" \
        --format "$form" -o "$work/loaded.dat" --jobs "$jobs"
      cmp -s "$work/loaded.dat" "$work/flat.dat" || { echo "load --jobs $jobs made other records" >&2; exit 1; }
      measure "load-flat-$form-$jobs" "${run[@]}" "$bin/real48" load "$work/flat.$form" "${flat[@]}" \
        --record-size 64 --format "$form" -o "$work/loaded.dat" --jobs "$jobs"
    done
  done
done

echo "medians of $rounds rounds; 1000000 records of 64 bytes, $(( ${#flat[@]} / 2 )) columns; nested layout against the same columns flat:"
for command in dump load; do
  for form in csv jsonl; do
    for jobs in 1 7; do
      awk -v c="$command" -v f="$form" -v j="$jobs" -v n="$(median "$command-nested-$form-$jobs")" \
        -v l="$(median "$command-flat-$form-$jobs")" 'BEGIN {
        printf "%s %s --jobs %d: nested %.3f s, flat %.3f s, nested / flat %.2f\n", c, f, j, n, l, n / l }'
    done
  done
done
