#!/usr/bin/env bash
# real48 dump with typed columns and real48 load, beside xxd -p on the same
# file: a million 64-byte records of mixed columns (N to change the count).
# Prints the three times (the best of three runs each) and the two ratios:
# dump / xxd (goal: at most 1.5) and load / dump (goal: at most 2); then the
# time of load --template with the original, which must give it back.
# Usage: bench/real48_records.sh [build/default/bin] [N]
set -euo pipefail
bin=${1:-build/default/bin}
count=${2:-1000000}
command -v xxd > /dev/null || { echo "xxd is missing: install the Debian package xxd" >&2; exit 1; }
command -v python3 > /dev/null || { echo "python3 is missing: install the Debian package python3" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

layout=id:u32,name:string[20],price:real48,quantity:i16,ratio:f64,ok:bool,code:chars[8],flags:hex[4],total:f32,count:u16,spare:hex[4]
python3 "$here/mixed_records.py" "$work/records.dat" "$count"

seconds() {  # the best of three runs of a command, in seconds; its output to the file $output
  local best=""
  for _ in 1 2 3; do
    # Each run writes new files, with the last run's writes no longer
    # waiting for the disk: none pays for truncating or writing back what
    # the run before it wrote.
    [ "$output" = /dev/null ] || rm -f "$output"
    rm -f "$work/loaded.dat"
    sync
    local start=$EPOCHREALTIME
    "$@" > "$output"
    local end=$EPOCHREALTIME
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) print t; else print b }')
  done
  echo "$best"
}

output=/dev/null
xxd_time=$(seconds xxd -p "$work/records.dat")
output=$work/records.csv
dump_time=$(seconds "$bin/real48" dump "$work/records.dat" --layout "$layout" --quiet)
output=/dev/null
load_time=$(seconds "$bin/real48" load "$work/records.csv" --layout "$layout" -o "$work/loaded.dat")
template_time=$(seconds "$bin/real48" load "$work/records.csv" --layout "$layout" --template "$work/records.dat" \
  -o "$work/loaded.dat")
cmp -s "$work/records.dat" "$work/loaded.dat" || { echo "load --template did not give the file back" >&2; exit 1; }
awk -v n="$count" -v x="$xxd_time" -v d="$dump_time" -v l="$load_time" -v t="$template_time" 'BEGIN {
  printf "%d records of 64 bytes: xxd -p %.3f s, dump %.3f s, load %.3f s\n", n, x, d, l
  printf "dump / xxd -p: %.2f (goal: at most 1.5); load / dump: %.2f (goal: at most 2)\n", d / x, l / d
  printf "load --template: %.3f s, %.2f of the dump\n", t, t / d }'
