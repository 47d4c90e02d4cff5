#!/usr/bin/env python3
"""Start-up and whole-process cost of the six programs against C anchors.

For each program, a C anchor is generated that makes the same write(2) calls
(as strace sees them with standard output on /dev/null) and nothing else. Both
are run under callgrind, which counts user-space instructions the same on
every run, and their peak resident memory is read from a launcher's wait4. Run it with the
build directories of the default and the static build:

    bench/startup_cost.py build/default/bin build/static/bin
"""

import os
import re
import subprocess
import sys
import tempfile

PROGRAMS = ["personal_data", "word_jumps", "sum_procedure", "sum_function", "value_display", "purchase_summary"]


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
    done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", executable],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(re.search(r"Collected : (\d+)", done.stderr).group(1))


def peak_memory_kib(launcher, executable):
    return int(subprocess.run([launcher, executable], capture_output=True, text=True, check=True).stdout)


def main():
    builds = [("default", sys.argv[1] if len(sys.argv) > 1 else "build/default/bin", ["cc", "-O2"]),
              ("static", sys.argv[2] if len(sys.argv) > 2 else "build/static/bin", ["cc", "-O2", "-static"])]
    with tempfile.TemporaryDirectory() as work:
        launcher = os.path.join(work, "peak_memory")
        here = os.path.dirname(os.path.abspath(__file__))
        subprocess.run(["cc", "-O2", "-static", os.path.join(here, "peak_memory.c"), "-o", launcher], check=True)
        for build, directory, compiler in builds:
            if not os.path.isdir(directory):
                print(f"{build}: no build in {directory}")
                continue
            print(f"\n{build} build against {' '.join(compiler)}")
            print(f"{'program':18} {'instructions':>12} {'anchor':>8} {'ratio':>6}   {'peak KiB':>8} {'anchor':>7} {'ratio':>6}")
            for name in PROGRAMS:
                executable = os.path.join(directory, name)
                source = os.path.join(work, f"{name}_{build}.c")
                anchor = os.path.join(work, f"{name}_{build}")
                with open(source, "w", encoding="ascii") as out:
                    out.write(anchor_source(writes_of(executable)))
                subprocess.run(compiler + [source, "-o", anchor], check=True)
                ours, theirs = instructions(executable), instructions(anchor)
                memory = min(peak_memory_kib(launcher, executable) for _ in range(5))
                anchor_memory = min(peak_memory_kib(launcher, anchor) for _ in range(5))
                print(f"{name:18} {ours:12d} {theirs:8d} {ours / theirs:6.3f}   {memory:8d} {anchor_memory:7d} "
                      f"{memory / anchor_memory:6.3f}")


if __name__ == "__main__":
    main()
