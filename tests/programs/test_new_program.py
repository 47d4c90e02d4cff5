"""A program added to the project as docs/using-the-library.md says (a
folder and one line), in a copy of the source tree: the end-to-end groups
take it as they take the six, and pass. Two programs are added: one whose
output is longer than a block, with a block that fills inside a field's
blanks, and one whose exit procedure writes. The copy is configured as the
build that runs this test was (compiler, build type, link mode, the kernel
reached as there), without the tool and the benchmarks."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ["SOURCE_DIR"]
CONFIGURATION = [f"-D{setting}" for setting in os.environ["CONFIGURATION"].split(",") if setting]

LONG_LINES = """\
// A line of 49 characters, three times: a text, a number in a field of 10
// and a text.
#include "runtime/frame.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

int main() {
    startRuntime();
    for (Integer line = 1; line <= 3; line = static_cast<Integer>(line + 1)) {
        writeString(StandardOutput, shortString("Baris panjang nomor ke-"), 0);
        writeInteger(StandardOutput, line, 10);
        writeString(StandardOutput, shortString(" cukup sekian!!."), 0);
        writeLine(StandardOutput);
        checkIo();
    }
    halt(0);
}
"""

FAREWELL = """\
// A greeting, and an exit procedure that says goodbye however the program ends.
#include "runtime/frame.h"
#include "runtime/text_channel.h"
#include "runtime/write_values.h"

using namespace runtime;

void sayGoodbye() {
    writeString(StandardOutput, shortString("bye"), 0);
    writeLine(StandardOutput);
}

int main() {
    startRuntime();
    exitProcedure = sayGoodbye;
    writeString(StandardOutput, shortString("halo"), 0);
    writeLine(StandardOutput);
    checkIo();
    halt(0);
}
"""

PROGRAMS = {
    "long_lines": (LONG_LINES, "".join(f"Baris panjang nomor ke-{n:10d} cukup sekian!!.\n" for n in (1, 2, 3))),
    "farewell": (FAREWELL, "halo\nbye\n"),
}


def copy_tree(target):
    """The source tree without its builds (build/, build-*/) and its repository."""
    def ignored(folder, names):
        if not os.path.samefile(folder, SOURCE):
            return []
        return [name for name in names if name in ("build", ".git") or name.startswith("build-")]
    shutil.copytree(SOURCE, target, symlinks=True, ignore=ignored)


def add_program(tree, name, source, output):
    folder = os.path.join(tree, "programs", name)
    os.mkdir(folder)
    with open(os.path.join(folder, "main.cpp"), "w", encoding="utf-8") as main:
        main.write(source)
    with open(os.path.join(folder, "expected_output.txt"), "w", encoding="utf-8") as expected:
        expected.write(output)
    # The one line: the name in the list RUNTIME_PROGRAMS.
    path = os.path.join(tree, "programs", "CMakeLists.txt")
    with open(path, encoding="utf-8") as lists:
        text = lists.read()
    added, count = re.subn(r"^set\(RUNTIME_PROGRAMS\n", lambda match: match.group(0) + f"  {name}\n", text, 1, re.M)
    if count != 1:
        raise AssertionError("programs/CMakeLists.txt has no list RUNTIME_PROGRAMS")
    with open(path, "w", encoding="utf-8") as lists:
        lists.write(added)


# The groups of the copy: all of the programs' but this test itself.
GROUPS = ["-R", r"^programs\.", "-E", r"^programs\.NewProgram$"]


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, timeout=1200, **options)


class NewProgram(unittest.TestCase):
    def test_a_program_added_as_the_docs_say_is_tested_as_the_six_are(self):
        with tempfile.TemporaryDirectory() as work:
            tree = os.path.join(work, "source")
            copy_tree(tree)
            for name, (source, output) in PROGRAMS.items():
                add_program(tree, name, source, output)
            build = os.path.join(work, "build")
            configured = run(["cmake", "-S", tree, "-B", build, "-G", "Ninja", "-DRUNTIME_BUILD_TOOLS=OFF",
                              "-DRUNTIME_BUILD_BENCHMARKS=OFF", "-DRUNTIME_WARNINGS_AS_ERRORS=ON", *CONFIGURATION])
            self.assertEqual(configured.returncode, 0, configured.stdout + configured.stderr)
            built = run(["cmake", "--build", build])
            self.assertEqual(built.returncode, 0, built.stdout[-4000:] + built.stderr)
            # Every group of the programs takes the new ones.
            listed = json.loads(run(["ctest", "--test-dir", build, "--show-only=json-v1", *GROUPS]).stdout)
            self.assertGreater(len(listed["tests"]), 10, "the programs' groups")
            for test in listed["tests"]:
                environment = next(item["value"] for item in test["properties"] if item["name"] == "ENVIRONMENT")
                programs = next(item for item in environment if item.startswith("RUNTIME_PROGRAMS="))
                self.assertEqual(programs.partition("=")[2].split(",")[:2], ["farewell", "long_lines"], test["name"])
            tested = run(["ctest", "--test-dir", build, *GROUPS, "-j4", "--output-on-failure"])
            self.assertEqual(tested.returncode, 0, tested.stdout[-8000:] + tested.stderr)
            self.assertIn("100% tests passed", tested.stdout)
            # And they are held to their expected output: one byte changed fails.
            path = os.path.join(tree, "programs", "farewell", "expected_output.txt")
            with open(path, "w", encoding="utf-8") as expected:
                expected.write("halo\nbye!\n")
            changed = run(["ctest", "--test-dir", build, "-R", r"^programs\.Output$", "--output-on-failure"])
            self.assertNotEqual(changed.returncode, 0, changed.stdout)
            self.assertIn("program='farewell'", changed.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
