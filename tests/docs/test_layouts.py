"""docs/layouts.md's worked example of a layout file, run as a reader would
run it from the top of the clone and compared with the output the page
shows; its blocks as the README's are (test_readme)."""

import os
import tempfile
import unittest

from test_readme import BIN, SOURCE, examples, run_block

PAGE = os.path.join(SOURCE, "docs", "layouts.md")


class WorkedExample(unittest.TestCase):
    def test_the_pages_commands_print_what_it_shows(self):
        self.assertTrue(os.path.exists(os.path.join(BIN, "real48")),
                        f"no real48 in {BIN}: the tool is built where GMP is installed (Debian package libgmp-dev)")
        with open(PAGE, encoding="utf-8") as page:
            blocks = examples(page.read())
        commands = " ".join(command for _, block in blocks for command, _ in block)
        for command in ("real48 layout", "real48 dump", "real48 load", "--template", "--format jsonl"):
            self.assertIn(command, commands)
        # One shell for the page: its blocks go on where the one before ended.
        block = [pair for _, pairs in blocks for pair in pairs]
        with tempfile.TemporaryDirectory() as work:
            links = {os.path.join("build", "default", "bin"): BIN,
                     "examples": os.path.join(SOURCE, "examples")}
            outputs = run_block([command for command, _ in block], work, links)
            self.assertEqual(sorted(os.listdir(work)), ["build", "examples"], "files left in the clone")
        self.assertEqual(len(outputs), len(block), "the page's commands stopped early")
        for (command, shown), printed in zip(block, outputs):
            with self.subTest(command=command):
                self.assertEqual(printed, shown)

    def test_the_layout_in_the_page_is_the_example_file(self):
        with open(PAGE, encoding="utf-8") as page:
            text = page.read()
        with open(os.path.join(SOURCE, "examples", "layouts", "shop.layout"), encoding="utf-8") as layout:
            self.assertIn("$ cat shop.layout\n" + layout.read(), text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
