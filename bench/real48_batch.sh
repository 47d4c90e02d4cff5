#!/usr/bin/env bash
# Throughput of real48's batch mode: N write lines (2 million by default) of
# values spread over the whole range, answered by one process.
# Usage: bench/real48_batch.sh [build/default/bin] [N]
set -euo pipefail
bin=${1:-build/default/bin}
count=${2:-2000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$count" > "$work/in" <<'PY'
import random, sys
r = random.Random(1)
out = sys.stdout
for _ in range(int(sys.argv[1])):
    out.write("write %02X%010X 17 -1\n" % (r.randrange(1, 256), r.getrandbits(40)))
PY
best=""
for _ in 1 2 3; do
  start=$EPOCHREALTIME
  "$bin/real48" - < "$work/in" > "$work/out"
  end=$EPOCHREALTIME
  best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) print t; else print b }')
done
lines=$(wc -l < "$work/out")
awk -v n="$lines" -v t="$best" 'BEGIN { printf "%d answers in %.3f s: %.2f million write answers per second (goal 2)\n", n, t, n / t / 1e6 }'
