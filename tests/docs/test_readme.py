"""The README's examples, run as a reader would run them and compared with
the output the README shows.

An example is a fenced block of type `console`: each line that starts with
"$ " is a command, and the lines up to the next command are its output
(standard output and standard error together). The commands of one block run
in one shell, in order, so that a line such as `export PATH=...` holds for
the rest of the block; each block starts in an empty directory of its own in
which `build/default/bin` is the build's bin directory, as it is in a clone
after the Quick start, and must leave nothing else there. The programs end
their lines with CR LF, which the README cannot show: a CR before an LF is
read as the LF alone. The location in a run-time error report is the default
build's; other builds place the code elsewhere, so there only the report's
form is compared.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("SOURCE_DIR") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
README = os.path.join(SOURCE, "README.md")
BIN = os.environ.get("PROGRAMS_BIN") or os.path.join(SOURCE, "build", "default", "bin")
EXACT_LOCATIONS = os.environ.get("EXACT_LOCATIONS", "1") == "1"
END = "\0end of command\0"
REPORT = re.compile(r"Runtime error \d{3} at [0-9A-F]{4}:[0-9A-F]{4}\.")
LOCATION = re.compile(r"(?<= at )[0-9A-F]{4}:[0-9A-F]{4}(?=\.)")


def examples(text):
    """The console blocks: for each, its first line's number and its
    (command, output) pairs."""
    blocks, block, start, inside = [], None, 0, False
    for number, line in enumerate(text.split("\n"), 1):
        if not inside and line.strip() == "```console":
            inside, block, start = True, [], number
        elif inside and line.strip() == "```":
            inside = False
            blocks.append((start, block))
        elif inside and line.startswith("$ "):
            block.append([line[2:], ""])
        elif inside:
            if not block:
                raise ValueError(f"README.md:{number}: output before the block's first command")
            block[-1][1] += line + "\n"
    if inside:
        raise ValueError(f"README.md:{start}: a console block that does not end")
    return blocks


def run_block(commands, work, links=None):
    """Each command's output, standard error with standard output. links:
    each place in work (by default build/default/bin) and what it stands
    for."""
    for place, target in (links or {os.path.join("build", "default", "bin"): BIN}).items():
        os.makedirs(os.path.dirname(os.path.join(work, place)), exist_ok=True)
        os.symlink(os.path.abspath(target), os.path.join(work, place))
    script = "exec 2>&1\n" + "".join(f"{command}\nprintf '\\0end of command\\0'\n" for command in commands)
    done = subprocess.run(["bash", "-c", script], cwd=work, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=120, env=dict(os.environ, LC_ALL="C.UTF-8"))
    outputs = done.stdout.decode("utf-8", "backslashreplace").split(END)
    return [output.replace("\r\n", "\n") for output in outputs[:-1]]


def masked(text):
    """The text with the location of each report left out."""
    return REPORT.sub(lambda report: LOCATION.sub("....:....", report.group(0)), text)


class Readme(unittest.TestCase):
    def test_examples_print_what_the_readme_shows(self):
        for tool, package in (("addr2line", "binutils"), ("bash", "bash")):
            self.assertTrue(shutil.which(tool), f"the examples need {tool} (Debian package {package})")
        self.assertTrue(os.path.exists(os.path.join(BIN, "real48")),
                        f"no real48 in {BIN}: the tool is built where GMP is installed (Debian package libgmp-dev)")
        with open(README, encoding="utf-8") as readme:
            blocks = examples(readme.read())
        self.assertGreaterEqual(len(blocks), 3, "the README's console blocks")
        commands = [command for _, block in blocks for command, _ in block]
        for name in ("personal_data", "word_jumps", "sum_procedure", "sum_function", "value_display",
                     "purchase_summary", "real48 show", "divide_fault"):
            self.assertTrue(any(name in command for command in commands), f"no example runs {name}")
        for start, block in blocks:
            with tempfile.TemporaryDirectory() as work:
                outputs = run_block([command for command, _ in block], work)
                # A reader runs them in the clone: they write elsewhere.
                self.assertEqual(os.listdir(work), ["build"], f"README.md:{start}: files left in the clone")
            self.assertEqual(len(outputs), len(block), f"README.md:{start}: the block stopped early")
            for (command, shown), printed in zip(block, outputs):
                with self.subTest(line=start, command=command):
                    self.assertEqual(masked(printed), masked(shown))
                    if EXACT_LOCATIONS:
                        # The code moved, and the report with it: the message
                        # says what the README should show.
                        self.assertEqual(REPORT.findall(printed), REPORT.findall(shown),
                                         "the default build's reports (first) against the README's")

    def test_ci_runs_the_quick_start_first_as_it_stands(self):
        with open(README, encoding="utf-8") as readme:
            text = readme.read()
        section = text.partition("\n## Quick start\n")[2].partition("\n## ")[0]
        block = re.search(r"```sh\n(.*?)```", section, re.S)
        self.assertIsNotNone(block, "the Quick start's commands")
        quick_start = block.group(1).splitlines()
        self.assertEqual(len(quick_start), 2, "the Quick start's two commands")
        for command in quick_start:
            script = command.split()[0]
            self.assertTrue(os.access(os.path.join(SOURCE, script), os.X_OK), f"{script} is not an executable script")
        with open(os.path.join(SOURCE, ".ci", "run"), encoding="utf-8") as run:
            steps = [line.strip() for line in run if line.strip() and not line.lstrip().startswith("#")]
        steps = [step for step in steps if not step.startswith(("set ", "cd "))]
        self.assertEqual(steps[:len(quick_start)], quick_start, ".ci/run's first commands")

    def test_what_you_need_is_what_the_two_commands_install(self):
        with open(README, encoding="utf-8") as readme:
            text = readme.read()
        line = re.search(r"^apt-get update && apt-get install -y (.*)$", text, re.M)
        self.assertIsNotNone(line, "the README's install command")
        with open(os.path.join(SOURCE, "scripts", "install-test-dependencies"), encoding="utf-8") as script:
            lists = dict(re.findall(r"^(build|default)=\((.*?)\)$", script.read(), re.M | re.S))
        build = lists["build"].split()
        default = build + lists["default"].replace('"${build[@]}"', "").split()
        self.assertEqual(line.group(1).split(), default, "the README's packages against the script's lists")
        self.assertIn(f"The first {['', 'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight'][len(build)]} ",
                      " ".join(text.split()), "the number of the build's packages")

    def test_every_page_it_links_to_is_there(self):
        with open(README, encoding="utf-8") as readme:
            targets = re.findall(r"\]\(([^)#]+)\)", readme.read())
        self.assertTrue(targets, "the README's links")
        for target in targets:
            with self.subTest(target=target):
                self.assertTrue(os.path.exists(os.path.join(SOURCE, target)), f"README.md links to {target}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
