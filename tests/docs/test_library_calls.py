"""docs/library-calls.md, the page of the library's calls: it names every
function, variable, constant and type that the installed headers declare;
its example is examples/exit_chain/main.cpp as it stands; and its commands,
run as a reader runs them from the top of a clone after the Quick start,
print what the page shows (the report's location only in the default
preset's build, as for the README). A program of one's own finds its source
line from the report in the build types without debug information too."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from test_readme import EXACT_LOCATIONS, REPORT, SOURCE, examples, masked, run_block

PAGE = os.path.join(SOURCE, "docs", "library-calls.md")
BUILD = os.environ.get("BUILD_DIR") or os.path.join(SOURCE, "build", "default")
EXAMPLE = os.path.join(SOURCE, "examples", "exit_chain")
# Names declared at the headers' top level (their lines are not indented).
DECLARATIONS = [
    re.compile(r"^(?:inline |constexpr |consteval |extern |\[\[noreturn\]\] |RUNTIME_REPORTS_CALLER )*"
               r"[\w:]+(?:<[^>\n]*>)?[&*]? (\w+)\(", re.M),                        # functions
    re.compile(r"^extern [\w:]+ (\w+);", re.M),                                    # variables
    re.compile(r"^inline constexpr [\w:]+ (\w+) =", re.M),                         # constants
    re.compile(r"^(?:using|struct|enum class) (\w+)\b", re.M),                     # types
    re.compile(r"^#define (\w+)", re.M),                                           # macros
]


def read(path):
    with open(path, encoding="utf-8") as text:
        return text.read()


def installed_headers():
    """The headers that runtime/CMakeLists.txt installs."""
    listed = re.search(r"^set\(RUNTIME_HEADERS ([^)]*)\)", read(os.path.join(SOURCE, "runtime", "CMakeLists.txt")),
                       re.M)
    return listed.group(1).split()


class LibraryCalls(unittest.TestCase):
    def test_every_name_of_the_installed_headers_is_on_the_page(self):
        page = read(PAGE)
        headers = installed_headers()
        self.assertIn("frame.h", headers)
        for header in headers:
            self.assertIn(f"`runtime/{header}`", page, "a section of the page for each header")
            names = {name for pattern in DECLARATIONS for name in pattern.findall(read(os.path.join(SOURCE, "runtime",
                                                                                                 header)))}
            self.assertTrue(names, header)
            for name in sorted(names):
                with self.subTest(header=header, name=name):
                    self.assertRegex(page, r"`[^`\n]*\b" + name + r"\b[^`\n]*`", "named in the page's code")

    def test_the_example_is_the_program_of_the_examples_folder(self):
        blocks = re.findall(r"```cpp\n(.*?)```", read(PAGE), re.S)
        self.assertEqual(blocks, [read(os.path.join(EXAMPLE, "main.cpp"))])

    def test_the_commands_print_what_the_page_shows(self):
        for tool, package in (("addr2line", "binutils"), ("cmake", "cmake"), ("ninja", "ninja-build")):
            self.assertTrue(shutil.which(tool), f"the commands need {tool} (Debian package {package})")
        blocks = examples(read(PAGE))
        self.assertEqual(len(blocks), 1, "the page's console block")
        start, block = blocks[0]
        links = {os.path.join("build", "default"): BUILD, "examples": os.path.join(SOURCE, "examples")}
        with tempfile.TemporaryDirectory() as work:
            outputs = run_block([command for command, _ in block], work, links)
            self.assertEqual(sorted(os.listdir(work)), ["build", "examples"], "the commands leave nothing behind")
        self.assertEqual(len(outputs), len(block), f"library-calls.md:{start}: the block stopped early")
        for (command, shown), printed in zip(block, outputs):
            with self.subTest(command=command):
                self.assertEqual(masked(printed), masked(shown))
                if EXACT_LOCATIONS:
                    self.assertEqual(REPORT.findall(printed), REPORT.findall(shown),
                                     "the default build's reports (first) against the page's")

    def test_the_report_leads_to_the_source_line_in_every_build_type(self):
        # The page's build has no build type; these have no debug
        # information of their own either, and a user's -g0 asks for none.
        with tempfile.TemporaryDirectory() as work:
            prefix = os.path.join(work, "runtime")
            subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix, "--component", "development"],
                           check=True, capture_output=True)
            line = next(number for number, text in enumerate(read(os.path.join(EXAMPLE, "main.cpp")).splitlines(), 1)
                        if "too large" in text and "realMultiply" in text)
            # With -g0 the program's own code has no line table (what
            # addr2line makes of the address then depends on the library).
            for build_type, flags, found in (("Release", "", True), ("MinSizeRel", "", True), ("None", "", True),
                                             ("Release", "-g0", False)):
                with self.subTest(build_type=build_type, flags=flags):
                    build = os.path.join(work, build_type + flags)
                    subprocess.run(["cmake", "-S", EXAMPLE, "-B", build, "-G", "Ninja", f"-DCMAKE_BUILD_TYPE={build_type}",
                                    f"-DCMAKE_CXX_FLAGS={flags}", f"-DCMAKE_PREFIX_PATH={prefix}"],
                                   check=True, capture_output=True)
                    subprocess.run(["cmake", "--build", build], check=True, capture_output=True)
                    program = os.path.join(build, "exit_chain")
                    done = subprocess.run([program], capture_output=True)
                    self.assertEqual(done.returncode, 205)
                    location = re.search(rb"at ([0-9A-F]{4}):([0-9A-F]{4})\.", done.stdout)
                    self.assertIsNotNone(location, done.stdout)
                    address = "0x" + (location.group(1) + location.group(2)).decode()
                    where = subprocess.run(["addr2line", "-s", "-e", program, address], capture_output=True,
                                           text=True, check=True).stdout.strip()
                    self.assertEqual(where == f"main.cpp:{line}", found, where)


if __name__ == "__main__":
    unittest.main(verbosity=2)
