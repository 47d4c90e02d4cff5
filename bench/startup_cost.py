#!/usr/bin/env python3
"""Start-up and whole-process cost of the six programs against C anchors,
for both link modes.

For each program, C anchors are generated that make the same write(2) calls
(as strace sees them with standard output on /dev/null) and nothing else,
one linked statically (cc -O2 -static) and one dynamically (cc -O2). Each
program is measured for: user-space instructions under callgrind (the same on
every run); process time (user and system, from wait4) in paired runs
against the static anchor, as the median of the ratios; peak resident memory
(the least of five runs, from wait4); and its size on disk, stripped. Every
program and anchor runs with an empty environment, as under `env -i`: a C
program's start-up reads its environment, so its instruction count grows
with it, and the figures would depend on the shell they are run from. Run it
with the bin directories of the freestanding and the hosted build:

    bench/startup_cost.py build/default/bin build/hosted/bin
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

PROGRAMS = ["personal_data", "word_jumps", "sum_procedure", "sum_function", "value_display", "purchase_summary"]
PAIRS = 41
# The goals of the freestanding mode: what a user sees, the process's time
# and the program's size (its instructions are shown, but set no goal).
MOST_TIME_RATIO = 0.6
MOST_STRIPPED_BYTES = 24 * 1024
# What every measured process gets as its environment.
ENVIRONMENT = {}
VALGRIND = shutil.which("valgrind") or "valgrind"


def writes_of(executable):
    with tempfile.NamedTemporaryFile(suffix=".trace") as trace:
        subprocess.run(["strace", "-qq", "-e", "trace=write", "-e", "signal=none", "-xx", "-s", "4096",
                        "-o", trace.name, executable], stdout=subprocess.DEVNULL, check=True)
        with open(trace.name, encoding="ascii") as lines:
            return [match.group(1) for match in
                    (re.match(r'write\(1, "((?:\\x[0-9a-f]{2})*)", \d+\)', line) for line in lines) if match]


def anchor_source(writes):
    calls = "".join(f'    write(1, "{data}", {len(data) // 4});\n' for data in writes)
    return f"#include <unistd.h>\nint main(void) {{\n{calls}    return 0;\n}}\n"


def instructions(executable):
    done = subprocess.run([VALGRIND, "--tool=callgrind", "--callgrind-out-file=/dev/null", executable],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=ENVIRONMENT, check=True)
    return int(re.search(r"Collected : (\d+)", done.stderr).group(1))


def launch(launcher, executable):
    """Peak memory in KiB and process time in microseconds of one run."""
    memory, micros = subprocess.run([launcher, executable], capture_output=True, text=True, env=ENVIRONMENT,
                                    check=True).stdout.split()
    return int(memory), int(micros)


def peak_memory_kib(launcher, executable):
    return min(launch(launcher, executable)[0] for _ in range(5))


def time_ratio(launcher, executable, anchor):
    """Median over PAIRS paired runs of the program's process time over the
    anchor's, the order inside each pair alternating; and the two medians."""
    ratios, ours, theirs = [], [], []
    for pair in range(PAIRS):
        if pair % 2 == 0:
            mine, other = launch(launcher, executable)[1], launch(launcher, anchor)[1]
        else:
            other, mine = launch(launcher, anchor)[1], launch(launcher, executable)[1]
        ours.append(mine)
        theirs.append(other)
        ratios.append(mine / max(other, 1))
    return statistics.median(ratios), statistics.median(ours), statistics.median(theirs)


def stripped_size(executable, work):
    stripped = os.path.join(work, "stripped")
    subprocess.run(["strip", "-o", stripped, executable], check=True)
    return os.path.getsize(stripped)


def main():
    builds = [("freestanding", sys.argv[1] if len(sys.argv) > 1 else "build/default/bin"),
              ("hosted", sys.argv[2] if len(sys.argv) > 2 else "build/hosted/bin")]
    builds = [(mode, directory) for mode, directory in builds if os.path.isdir(directory) or print(
        f"{mode}: no build in {directory}")]
    if not builds:
        return 1
    missed = []
    with tempfile.TemporaryDirectory() as work:
        launcher = os.path.join(work, "peak_memory")
        here = os.path.dirname(os.path.abspath(__file__))
        subprocess.run(["cc", "-O2", "-static", os.path.join(here, "peak_memory.c"), "-o", launcher], check=True)
        print(f"instructions: user space, callgrind; time: median of {PAIRS} paired runs of process time "
              "(user+system) against the static C anchor; peak: resident KiB, least of 5; size: stripped bytes; "
              "every program and anchor run with an empty environment (env -i)")
        print(f"\n{'program':17} {'mode':12} {'instr':>6} {'static C':>8} {'dyn. C':>7} {'ratio':>6}   "
              f"{'time':>5} {'µs':>4} {'C µs':>5}   {'peak':>4} {'C peak':>6}   {'size':>6} {'C size':>7}")
        for name in PROGRAMS:
            writes = writes_of(os.path.join(builds[0][1], name))
            source = os.path.join(work, f"{name}.c")
            with open(source, "w", encoding="ascii") as out:
                out.write(anchor_source(writes))
            static_anchor, dynamic_anchor = os.path.join(work, f"{name}_static"), os.path.join(work, f"{name}_dynamic")
            subprocess.run(["cc", "-O2", "-static", source, "-o", static_anchor], check=True)
            subprocess.run(["cc", "-O2", source, "-o", dynamic_anchor], check=True)
            static_instructions, dynamic_instructions = instructions(static_anchor), instructions(dynamic_anchor)
            anchor_memory = peak_memory_kib(launcher, static_anchor)
            anchor_size = stripped_size(static_anchor, work)
            for mode, directory in builds:
                executable = os.path.join(directory, name)
                if writes_of(executable) != writes:
                    raise SystemExit(f"{mode} {name} makes other writes than the freestanding build")
                ours = instructions(executable)
                ratio, our_time, anchor_time = time_ratio(launcher, executable, static_anchor)
                memory = peak_memory_kib(launcher, executable)
                size = stripped_size(executable, work)
                print(f"{name:17} {mode:12} {ours:6d} {static_instructions:8d} {dynamic_instructions:7d} "
                      f"{ours / static_instructions:6.3f}   {ratio:5.2f} {our_time:4.0f} {anchor_time:5.0f}   "
                      f"{memory:4d} {anchor_memory:6d}   {size:6d} {anchor_size:7d}")
                if mode == "freestanding":
                    missed += [f"{name}: {what}" for what, failed in [
                        (f"time ratio {ratio:.2f} > {MOST_TIME_RATIO}", ratio > MOST_TIME_RATIO),
                        (f"peak {memory} KiB > the static C program's {anchor_memory}", memory > anchor_memory),
                        (f"{size} bytes stripped > {MOST_STRIPPED_BYTES}", size > MOST_STRIPPED_BYTES)] if failed]
    print("\nfreestanding goals: " + ("all met" if not missed else "missed: " + "; ".join(missed)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
