#!/usr/bin/env bash
# real48 dump and load on one job and on seven cores (taskset -c 0-6), side
# by side in one run on the same files: a million 64-byte records of mixed
# columns (and ten million for the dump), loaded from CSV and from JSON
# Lines, with xxd -p of the records and cat of the dump's own CSV into a
# file as anchors. Given an earlier build of the
# tool as OLD, its dump, load and load --template run in the same rounds.
# Each figure is the median of ROUNDS rounds (5 by default), the commands of
# a round one after the other, each into a new file after a sync; peak
# memory is the most of the rounds.
# Usage: bench/real48_jobs.sh [build/default/bin] [OLD] [ROUNDS]
set -euo pipefail
bin=${1:-build/default/bin}
old=${2:-}
rounds=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
for tool in xxd taskset python3 cc; do
  command -v "$tool" > /dev/null || { echo "$tool is missing: install the Debian package" \
    "$(case $tool in xxd) echo xxd;; taskset) echo util-linux;; python3) echo python3;; cc) echo gcc;; esac)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 "$here/peak_memory.c" -o "$work/peak_memory"

layout=id:u32,name:string[20],price:real48,quantity:i16,ratio:f64,ok:bool,code:chars[8],flags:hex[4],total:f32,count:u16,spare:hex[4]
python3 "$here/mixed_records.py" "$work/records.dat" 1000000
for _ in 1 2 3 4 5 6 7 8 9 10; do cat "$work/records.dat"; done > "$work/ten.dat"
"$bin/real48" dump "$work/records.dat" --layout "$layout" --quiet > "$work/records.csv"
"$bin/real48" dump "$work/ten.dat" --layout "$layout" --quiet > "$work/ten.csv"
"$bin/real48" dump "$work/records.dat" --layout "$layout" --quiet --format jsonl > "$work/records.jsonl"
"$bin/real48" load "$work/records.csv" --layout "$layout" -o "$work/from-csv.dat"
# The earlier build loads the rows it dumps itself: a text cell's form may
# differ between builds.
if [ -n "$old" ]; then
  "$old" dump "$work/records.dat" --layout "$layout" --quiet > "$work/old.csv"
  "$old" dump "$work/records.dat" --layout "$layout" --quiet --format jsonl > "$work/old.jsonl"
fi
seven=("$(command -v taskset)" -c 0-6)

. "$here/rounds.sh"
for _ in $(seq "$rounds"); do
  measure xxd xxd -p "$work/records.dat"
  measure cat cat "$work/records.csv"
  measure dump1 "$bin/real48" dump "$work/records.dat" --layout "$layout" --quiet --jobs 1
  cmp -s "$work/out" "$work/records.csv" || { echo "dump --jobs 1 wrote other rows" >&2; exit 1; }
  measure dump7 "${seven[@]}" "$bin/real48" dump "$work/records.dat" --layout "$layout" --quiet --jobs 7
  cmp -s "$work/out" "$work/records.csv" || { echo "dump --jobs 7 wrote other rows" >&2; exit 1; }
  measure load1 "$bin/real48" load "$work/records.csv" --layout "$layout" -o "$work/loaded.dat" --jobs 1
  measure load7 "${seven[@]}" "$bin/real48" load "$work/records.csv" --layout "$layout" -o "$work/loaded.dat" --jobs 7
  measure json1 "$bin/real48" load "$work/records.jsonl" --layout "$layout" --format jsonl -o "$work/loaded.dat" \
    --jobs 1
  cmp -s "$work/from-csv.dat" "$work/loaded.dat" || { echo "load of JSON Lines --jobs 1 gave other records" >&2; exit 1; }
  measure json7 "${seven[@]}" "$bin/real48" load "$work/records.jsonl" --layout "$layout" --format jsonl \
    -o "$work/loaded.dat" --jobs 7
  cmp -s "$work/from-csv.dat" "$work/loaded.dat" || { echo "load of JSON Lines --jobs 7 gave other records" >&2; exit 1; }
  measure template1 "$bin/real48" load "$work/records.csv" --layout "$layout" --template "$work/records.dat" \
    -o "$work/loaded.dat" --jobs 1
  measure template7 "${seven[@]}" "$bin/real48" load "$work/records.csv" --layout "$layout" \
    --template "$work/records.dat" -o "$work/loaded.dat" --jobs 7
  cmp -s "$work/records.dat" "$work/loaded.dat" || { echo "load --template did not give the file back" >&2; exit 1; }
  if [ -n "$old" ]; then
    measure olddump "$old" dump "$work/records.dat" --layout "$layout" --quiet --jobs 1
    measure olddump7 "${seven[@]}" "$old" dump "$work/records.dat" --layout "$layout" --quiet --jobs 7
    measure oldload "$old" load "$work/old.csv" --layout "$layout" -o "$work/loaded.dat" --jobs 1
    measure oldload7 "${seven[@]}" "$old" load "$work/old.csv" --layout "$layout" -o "$work/loaded.dat" --jobs 7
    measure oldjson "$old" load "$work/old.jsonl" --layout "$layout" --format jsonl -o "$work/loaded.dat" --jobs 1
    measure oldjson7 "${seven[@]}" "$old" load "$work/old.jsonl" --layout "$layout" --format jsonl \
      -o "$work/loaded.dat" --jobs 7
    measure oldtemplate "$old" load "$work/old.csv" --layout "$layout" --template "$work/records.dat" \
      -o "$work/loaded.dat" --jobs 1
    measure oldtemplate7 "${seven[@]}" "$old" load "$work/old.csv" --layout "$layout" \
      --template "$work/records.dat" -o "$work/loaded.dat" --jobs 7
  fi
  measure xxd10 xxd -p "$work/ten.dat"
  measure cat10 cat "$work/ten.csv"
  measure dump7ten "${seven[@]}" "$bin/real48" dump "$work/ten.dat" --layout "$layout" --quiet --jobs 7
done
peak7=$("$work/peak_memory" "${seven[@]}" "$bin/real48" dump "$work/ten.dat" --layout "$layout" --quiet --jobs 7 | cut -d' ' -f1)
peak1=$("$work/peak_memory" "$bin/real48" dump "$work/ten.dat" --layout "$layout" --quiet --jobs 1 | cut -d' ' -f1)
peakload7=$("$work/peak_memory" "${seven[@]}" "$bin/real48" load "$work/ten.csv" --layout "$layout" \
  -o "$work/loaded.dat" --jobs 7 | cut -d' ' -f1)
peakload1=$("$work/peak_memory" "$bin/real48" load "$work/ten.csv" --layout "$layout" -o "$work/loaded.dat" \
  --jobs 1 | cut -d' ' -f1)

m() { median "$1"; }
awk -v r="$rounds" -v x="$(m xxd)" -v c="$(m cat)" -v d1="$(m dump1)" -v d7="$(m dump7)" -v l1="$(m load1)" \
  -v l7="$(m load7)" -v j1="$(m json1)" -v j7="$(m json7)" -v t1="$(m template1)" -v t7="$(m template7)" \
  -v x10="$(m xxd10)" -v c10="$(m cat10)" \
  -v d10="$(m dump7ten)" -v p7="$peak7" -v p1="$peak1" -v q7="$peakload7" -v q1="$peakload1" 'BEGIN {
  printf "medians of %d rounds; 1000000 records of 64 bytes: xxd -p %.3f s, cat of the CSV %.3f s\n", r, x, c
  printf "dump --jobs 1 %.3f s (%.2f of xxd -p); on 7 cores %.3f s (%.3f of xxd -p, %.2f of cat); 7 cores / 1 job: %.2f times as fast\n", d1, d1 / x, d7, d7 / x, d7 / c, d1 / d7
  printf "load --jobs 1 %.3f s; on 7 cores %.3f s (%.2f of cat); load --template --jobs 1 %.3f s; on 7 cores %.3f s\n", l1, l7, l7 / c, t1, t7
  printf "load of the same rows as JSON Lines --jobs 1 %.3f s (%.2f of the CSV load); on 7 cores %.3f s (%.2f of the CSV load)\n", j1, j1 / l1, j7, j7 / l7
  printf "10000000 records: xxd -p %.3f s, cat of the CSV %.3f s, dump on 7 cores %.3f s (%.3f of xxd -p, %.2f of cat)\n", x10, c10, d10, d10 / x10, d10 / c10
  printf "peak memory at 10000000 records: dump on 7 cores %d KiB, --jobs 1 %d KiB; load on 7 cores %d KiB, --jobs 1 %d KiB\n", p7, p1, q7, q1 }'
if [ -n "$old" ]; then
  awk -v od="$(m olddump)" -v ol="$(m oldload)" -v ot="$(m oldtemplate)" -v od7="$(m olddump7)" \
    -v ol7="$(m oldload7)" -v ot7="$(m oldtemplate7)" -v d1="$(m dump1)" -v d7="$(m dump7)" \
    -v l1="$(m load1)" -v l7="$(m load7)" -v t1="$(m template1)" -v t7="$(m template7)" \
    -v oj="$(m oldjson)" -v oj7="$(m oldjson7)" -v j1="$(m json1)" -v j7="$(m json7)" 'BEGIN {
    printf "earlier build: dump --jobs 1 %.3f s, on 7 cores %.3f s; load --jobs 1 %.3f s, on 7 cores %.3f s; load --template --jobs 1 %.3f s, on 7 cores %.3f s; JSON Lines load --jobs 1 %.3f s, on 7 cores %.3f s\n", od, od7, ol, ol7, ot, ot7, oj, oj7
    printf "against it: dump --jobs 1 %.2f, on 7 cores %.2f; load --jobs 1 %.2f, on 7 cores %.2f; load --template --jobs 1 %.2f, on 7 cores %.2f; JSON Lines load --jobs 1 %.2f, on 7 cores %.2f\n", d1 / od, d7 / od7, l1 / ol, l7 / ol7, t1 / ot, t7 / ot7, j1 / oj, j7 / oj7 }'
fi
