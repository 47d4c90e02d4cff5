"""The real48 command-line tool, against an exact reference written here
with Python's rationals, independent of the tool's own code."""

import faulthandler
import fcntl
import os
import pty
import random
import re
import resource
import select
import shlex
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest
from fractions import Fraction

TOOL = os.path.join(os.environ["PROGRAMS_BIN"], "real48")
# The words that start the tool: in a cross build, under its emulator
# (REAL48_EMULATOR, the emulator's command with its options).
LAUNCH = shlex.split(os.environ.get("REAL48_EMULATOR", "")) + [TOOL]
MANUAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "real48", "real48.1")
ZERO = bytes(6)
# The user and group that the cases of another user's rights run as.
NOBODY, NOGROUP = 65534, 65534


def as_nobody():
    os.setgroups([NOGROUP])
    os.setgid(NOGROUP)
    os.setuid(NOBODY)


def tool_for_nobody(test):
    """A copy of the tool in a folder that nobody may reach, wherever the
    build is (a clone may lie in a folder that only its owner can enter)."""
    folder = tempfile.mkdtemp()
    test.addCleanup(shutil.rmtree, folder)
    os.chmod(folder, 0o755)
    copy = os.path.join(folder, "real48")
    shutil.copy(TOOL, copy)
    return copy

# A case that hangs (a tool that never ends, a lock never let go) ends the
# suite at its deadline with the stacks of the case, which name it, rather
# than by the suite's own time limit, which names none.
CASE_DEADLINE = 600 if os.environ.get("REAL48_EMULATOR") else 120


def _run_within_deadline(case, result=None, _run=unittest.TestCase.run):
    faulthandler.dump_traceback_later(CASE_DEADLINE, exit=True)
    try:
        return _run(case, result)
    finally:
        faulthandler.cancel_dump_traceback_later()


unittest.TestCase.run = _run_within_deadline


def run(*arguments, stdin=None):
    done = subprocess.run([TOOL, *arguments], input=stdin, capture_output=True, text=True, timeout=600)
    return done.returncode, done.stdout, done.stderr


def batch(lines):
    status, out, err = run("-", stdin="".join(line + "\n" for line in lines))
    answers = out.split("\n")[:-1]
    assert len(answers) == len(lines), (len(answers), len(lines), err)
    return status, answers


def value_of(image):
    """The exact value of six bytes."""
    if image[0] == 0:
        return Fraction(0)
    mantissa = (1 << 39) | (int.from_bytes(image[1:6], "little") & ((1 << 39) - 1))
    value = Fraction(mantissa) * Fraction(2) ** (image[0] - 168)
    return -value if image[5] & 0x80 else value


def nearest(q):
    """The six bytes nearest to q: its two neighbours on the 40-bit grid,
    the nearer taken and a tie going away from zero; None for an overflow."""
    if q == 0:
        return ZERO
    negative = q < 0
    q = abs(q)
    e = q.numerator.bit_length() - q.denominator.bit_length()  # floor(log2 q), corrected below
    while Fraction(2) ** e > q:
        e -= 1
    while Fraction(2) ** (e + 1) <= q:
        e += 1
    ulp = Fraction(2) ** (e - 39)
    low = (q // ulp) * ulp
    high = low + ulp
    chosen = high if q - low >= high - q else low
    mantissa = int(chosen / ulp)
    if mantissa == 1 << 40:
        mantissa >>= 1
        e += 1
    exponent = e + 129
    if exponent <= 0:
        return ZERO
    if exponent >= 256:
        return None
    fraction = (mantissa & ((1 << 39) - 1)) | (int(negative) << 39)
    return bytes([exponent]) + fraction.to_bytes(5, "little")


def neighbours(q, n):
    """The decimals of n significant digits just below and just above q > 0."""
    k = len(str(q.numerator)) - len(str(q.denominator))
    while Fraction(10) ** k > q:
        k -= 1
    while Fraction(10) ** (k + 1) <= q:
        k += 1
    scale = Fraction(10) ** (n - 1 - k)
    low = (q * scale).numerator // (q * scale).denominator
    return [Fraction(low) / scale, Fraction(low + 1) / scale]


def random_image(generator, low=1, high=255):
    return bytes([generator.randint(low, high)]) + bytes(generator.randrange(256) for _ in range(5))


def decimal_text(q):
    """The exact decimal of a dyadic rational."""
    sign = "-" if q < 0 else ""
    q = abs(q)
    places = 0
    while q.denominator != 1:
        q *= 10
        places += 1
    digits = str(q.numerator).rjust(places + 1, "0")
    return sign + (digits[:-places] + "." + digits[-places:] if places else digits)


LARGEST = bytes([0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F])
SMALLEST = bytes([1, 0, 0, 0, 0, 0])


class RoundTrips(unittest.TestCase):
    COUNT = 20000

    def test_double_and_shortest_decimal_give_the_bytes_back(self):
        generator = random.Random(48)
        images = [random_image(generator) for _ in range(self.COUNT)] + [LARGEST, SMALLEST]
        hexes = [image.hex().upper() for image in images]
        status, doubles = batch([f"to-double {h}" for h in hexes])
        self.assertEqual(status, 0)
        for image, text in zip(images, doubles):
            self.assertEqual(Fraction(float(text)), value_of(image), text)
        status, back = batch([f"from-double {d}" for d in doubles])
        self.assertEqual(status, 0)
        self.assertEqual(back, hexes)

        with tempfile.NamedTemporaryFile(suffix=".dat") as data:
            data.write(b"".join(images))
            data.flush()
            status, out, err = run("dump", data.name, "--record-size", "6", "--field", "0:v")
        self.assertEqual(status, 0, err)
        shortest = [row.split(",")[1] for row in out.splitlines()[1:]]
        status, back = batch([f"from-decimal {s}" for s in shortest])
        self.assertEqual(status, 0)
        self.assertEqual(back, hexes)
        # Shortest: no decimal of one digit fewer converts back.
        for text, image in list(zip(shortest, images))[:3000]:
            digits = len(text.lstrip("-").split("e")[0].replace(".", "").strip("0"))
            if digits > 1:
                magnitude = nearest(abs(value_of(image)))
                for candidate in neighbours(abs(value_of(image)), digits - 1):
                    self.assertNotEqual(nearest(candidate), magnitude, f"{text}: {candidate} is shorter")
        print(f"round trips: {len(images)} values through doubles and through shortest decimals")


class FromDecimal(unittest.TestCase):
    def check(self, texts):
        status, answers = batch([f"from-decimal {t}" for t in texts])
        failures = []
        for text, answer in zip(texts, answers):
            want = nearest(Fraction(text))
            if want is None:
                if not answer.startswith("error:") or "too large" not in answer:
                    failures.append((text, answer, "overflow"))
            elif answer != want.hex().upper():
                failures.append((text, answer, want.hex().upper()))
        self.assertEqual(failures[:5], [])
        return len(texts)

    def test_against_the_exact_reference(self):
        generator = random.Random(5)
        texts = []
        for _ in range(5000):  # random decimals of every size
            digits = str(generator.randrange(1, 10 ** generator.randint(1, 25)))
            texts.append(f"{'-' if generator.random() < 0.3 else ''}{digits}e{generator.randint(-60, 30)}")
        for _ in range(3000):  # exact halfway points between neighbours, and just either side
            image = random_image(generator, 2, 254)
            q = abs(value_of(image))
            ulp = Fraction(2) ** (image[0] - 168)
            for offset in (Fraction(1, 2), Fraction(1, 2) - Fraction(1, 1 << 20), Fraction(1, 2) + Fraction(1, 1 << 20)):
                texts.append(decimal_text(q + offset * ulp))
        for e in range(2, 255, 7):  # just below a power of two: rounds into the next binade
            p = Fraction(2) ** (e - 129)
            texts.append(decimal_text(p - p / (1 << 42)))
            texts.append(decimal_text(p - p / (1 << 40)))
        largest = value_of(LARGEST)
        smallest = value_of(SMALLEST)
        half_ulp_top = Fraction(2) ** (255 - 168) / 2
        texts += [decimal_text(largest), decimal_text(largest + half_ulp_top - Fraction(1, 1 << 10)),
                  decimal_text(largest + half_ulp_top), decimal_text(smallest), decimal_text(smallest / 2),
                  decimal_text(smallest - smallest / (1 << 41)), decimal_text(smallest / 2 - smallest / (1 << 60)),
                  "0", "-0", "0.0e5", "1e-400", "1e39", "1e38", "170141183460469231731687303715884105727"]
        count = self.check(texts)
        print(f"from-decimal: {count} cases against the exact reference")

    def test_edges(self):
        cases = {
            decimal_text(value_of(LARGEST)): "FFFFFFFFFF7F",
            decimal_text(value_of(SMALLEST)): "010000000000",
            decimal_text(value_of(SMALLEST) / 2): "000000000000",  # a half of the smallest: exponent byte 0
            "0.1": "7DCDCCCCCC4C",
            "25000": "8F0000005043",
            "-1": "810000000080",
            "-1e-60": "000000000000",
        }
        for text, want in cases.items():
            with self.subTest(text=text):
                status, out, _ = run("from-decimal", text)
                self.assertEqual((status, out), (0, want + "\n"))
        status, _, err = run("from-decimal", decimal_text(value_of(LARGEST) + Fraction(2) ** (255 - 168) / 2))
        self.assertEqual(status, 1)
        self.assertIn("too large", err)


class Commands(unittest.TestCase):
    def test_answers(self):
        cases = [
            (["write", "8F0000005043"], " 2.5000000000E+04\n"),
            (["write", "8f 00 00 00 50 43", "0", "2"], "25000.00\n"),
            (["write", "8F", "00", "00", "00", "50", "43", "20"], "    2.5000000000E+04\n"),
            (["write", "8221A2DA0F49", "10", "2"], "      3.14\n"),
            (["digits", "8221A2DA0F49", "-11"], "D=31415926536 E=0\n"),
            (["digits", "7F0000000000", "1"], "D=3 E=-1\n"),
            (["multiply", "830000000020", "8F0000005043"], "910000002474\n"),
            (["from-integer", "-2147483648"], "A00000000080\n"),
            (["from-integer", "32767"], "8F000000FE7F\n"),
            (["to-double", "7DCDCCCCCC4C"], "0.10000000000002274\n"),
            (["from-double", "0.1"], "7DCDCCCCCC4C\n"),
        ]
        for arguments, want in cases:
            with self.subTest(arguments=arguments):
                status, out, err = run(*arguments)
                self.assertEqual((status, out, err), (0, want, ""))

    def test_digits_may_be_empty(self):
        q = Fraction(4, 1000)
        image = nearest(q).hex()
        self.assertEqual(run("digits", image, "2")[1], "D= E=-3\n")

    def test_show(self):
        status, out, _ = run("show", "8F0000005043", "000102030405")
        self.assertEqual(status, 0)
        first, second = out.split("\n\n")
        self.assertEqual(first.splitlines(), [
            "bytes:    8F0000005043", "sign:     0 (positive)", "exponent: 8F (143)", "mantissa: C350000000",
            "shortest: 25000", "exact:    25000", "double:   25000", 'written:  " 2.5000000000E+04"'])
        self.assertIn("exponent: 00 (0), so the value is zero", second)
        self.assertIn("exact:    0", second)

    def test_every_command_has_help(self):
        for command in ["show", "write", "digits", "multiply", "from-integer", "from-decimal", "from-double",
                        "to-double", "dump", "-"]:
            with self.subTest(command=command):
                status, out, _ = run(command, "--help")
                self.assertEqual(status, 0)
                self.assertTrue(out.startswith(f"real48 {command}"), out)


class Malformed(unittest.TestCase):
    def test_each_gives_its_error(self):
        cases = [
            (["write", "8F00000050"], 1, "real48 write: bad HEX '8F00000050': expected 12 hexadecimal digits (6 bytes), got 10"),
            (["write", "8F00000050431"], 1, "real48 write: bad HEX '8F00000050431': more than 12 hexadecimal digits"),
            (["write", "8G0000005043"], 1, "real48 write: bad HEX '8G0000005043': 'G' is not a hexadecimal digit"),
            (["write", "8 F0000005043"], 1, "real48 write: bad HEX '8 F0000005043': a blank inside a byte"),
            (["write", "8F0000005043", "40000"], 1, "real48 write: bad WIDTH '40000': out of range -32768 to 32767"),
            (["write", "8F0000005043", "17", "x"], 1, "real48 write: bad DECIMALS 'x': not an integer"),
            (["digits", "8F0000005043", "12"], 1, "real48 digits: bad PRECISION '12': out of range -11 to 11"),
            (["digits", "8F0000005043"], 2, "real48 digits: digits takes 2 arguments, got 1"),
            (["from-decimal", "1.5e-7x"], 1, "real48 from-decimal: bad TEXT '1.5e-7x': 'x' after the number"),
            (["from-decimal", "1e"], 1, "real48 from-decimal: bad TEXT '1e': an exponent without digits"),
            (["from-decimal", "."], 1, "real48 from-decimal: bad TEXT '.': not a decimal number"),
            (["from-decimal", "2e38"], 1, "real48 from-decimal: bad TEXT '2e38': too large for Real48 (the largest is about 1.7014118346e+38)"),
            (["from-integer", "2147483648"], 1, "real48 from-integer: bad N '2147483648': out of range -2147483648 to 2147483647"),
            (["from-double", "nan"], 1, "real48 from-double: bad TEXT 'nan': not a decimal number"),
            (["from-double", "inf"], 1, "real48 from-double: bad TEXT 'inf': not a decimal number"),
            (["from-double", "0x10"], 1, "real48 from-double: bad TEXT '0x10': 'x10' after the number"),
            (["from-double", "1e300"], 1, "real48 from-double: bad TEXT '1e300': too large for Real48 (the largest is about 1.7014118346e+38)"),
            (["multiply", "FFFFFFFFFF7F", "820000000000"], 1,
             "real48 multiply: overflow: FFFFFFFFFF7F times 820000000000 is too large for Real48 (run-time error 205)"),
            (["frobnicate"], 2, "real48: unknown command 'frobnicate'"),
        ]
        for arguments, status, message in cases:
            with self.subTest(arguments=arguments):
                got_status, out, err = run(*arguments)
                self.assertEqual(got_status, status)
                self.assertEqual(out, "")
                self.assertEqual(err.splitlines()[0], message)

    def test_a_usage_failure_ends_with_the_usage_line(self):
        cases = [
            (["digits", "8F0000005043"], "digits takes 2 arguments, got 1"),
            (["write"], "write takes 1 to 3 arguments, got 0"),
            (["show"], "show takes 1 or more arguments, got 0"),
            (["from-integer", "1", "2"], "from-integer takes 1 argument, got 2"),
            (["-", "x"], "- takes 0 arguments, got 1"),
            (["dump", "x", "--layout", "a:u8", "y"], "dump takes 1 argument, got 2"),
            (["dump", "x"], "dump needs --layout, --layout-file or --layout-text, or --record-size and at least one --column or "
             "--field"),
            (["load", "x", "--layout", "a:u8"], "load needs -o OUT"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                command = arguments[0]
                usage = run(command, "--help")[1].splitlines()[0]  # the first line of its help
                self.assertEqual(run(*arguments), (2, "", f"real48 {command}: {message}\nusage: {usage}\n"))

    def test_bad_lines_in_batch_go_on(self):
        status, out, _ = run("-", stdin="write 8F0000005043 17 -1\n\n  \t\n# a comment\nfrom-decimal 0.1x\n"
                                         "digits 8F0000005043 99\nmultiply 83 00 00 00 00 20 8F0000005043\n")
        self.assertEqual(status, 1)
        self.assertEqual(out.splitlines(), [
            " 2.5000000000E+04",
            "error: line 5: bad TEXT '0.1x': 'x' after the number",
            "error: line 6: bad PRECISION '99': out of range -11 to 11",
            "910000002474",
        ])
        # A usage error on any line makes the status 2, the lines after it still answered.
        status, answers = batch(["show 8F0000005043", "nothing", "write 8F0000005043 17 -q", "from-integer 1 2",
                                 "from-integer 7", "from-decimal x"])
        self.assertEqual(status, 2)
        self.assertEqual(answers, [
            "error: line 1: show is not available in batch mode",
            "error: line 2: unknown command 'nothing'",
            "error: line 3: unknown option '-q'",
            "error: line 4: from-integer takes 1 argument, got 2",
            "830000000060",
            "error: line 6: bad TEXT 'x': not a decimal number",
        ])


class Dump(unittest.TestCase):
    def test_records_of_a_fixture_file(self):
        # A header of 4 bytes, then records of 16 bytes: an id, a price and a quantity.
        records = [(1, "25000", "5"), (2, "0.1", "-3.5"), (3, "1e-39", "12345.678")]
        with tempfile.NamedTemporaryFile(suffix=".dat") as data:
            data.write(b"HDR!")
            for number, price, quantity in records:
                data.write(struct.pack("<I", number) + nearest(Fraction(price)) + nearest(Fraction(quantity)))
            data.flush()
            status, out, err = run("dump", data.name, "--skip", "4", "--record-size", "16",
                                   "--field", "4:price", "--field", "10:quantity")
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(out.splitlines(), [
                "record,price,quantity",
                "0,25000,5",
                "1,0.1,-3.5",
                "2,0,12345.678",  # 1e-39 is below the smallest value
            ])
            status, out, _ = run("dump", data.name, "--skip", "4", "--record-size", "16", "--field", "4", "--exact")
            self.assertEqual(out.splitlines()[:3], ["record,offset_4", "0,25000",
                                                    "1," + decimal_text(value_of(nearest(Fraction(1, 10))))])

            status, out, err = run("dump", data.name, "--record-size", "16", "--field", "4:price")
            self.assertEqual(status, 1)
            self.assertEqual(out, "")
            self.assertIn("partial record of 4 bytes at offset 48", err)
            status, _, err = run("dump", data.name, "--record-size", "16", "--field", "12")
            self.assertEqual(status, 2)
            self.assertIn("column 'offset_12' (real48, 6 bytes at offset 12) does not fit in records of 16 bytes", err)



def run_bytes(arguments, stdin=b"", stdout=subprocess.PIPE, **options):
    """Status, output (bytes) and error text of one run; stdin is bytes or a file."""
    feed = {"input": stdin} if isinstance(stdin, bytes) else {"stdin": stdin}
    done = subprocess.run([TOOL, *arguments], stdout=stdout, stderr=subprocess.PIPE, timeout=120, **feed, **options)
    return done.returncode, done.stdout or b"", done.stderr.decode()


# The memory a run may take: a few MiB of the tool's own, or the sanitizers' shadow
# memory on top; either far below the 100 MB that holding a long line would take.
MEMORY_BOUND_KIB = (96 if os.environ.get("REAL48_SANITIZED") == "1" else 16) * 1024


def drained(master):
    """What a pseudo-terminal's master side reads until its other side is
    closed; the master is closed then."""
    data = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the terminal's other side is closed
            break
        if not chunk:
            break
        data += chunk
    os.close(master)
    return data


def peak_kib(arguments, stdin=subprocess.DEVNULL):
    """Status and peak resident memory (KiB) of one run of the tool, its output
    on /dev/null, measured by a small launcher (bench/peak_memory.c) so that none of this Python
    process counts."""
    launcher = os.path.join(os.environ["PROGRAMS_BIN"], "real48_peak_memory")
    done = subprocess.run([launcher, TOOL, *arguments], stdin=stdin, capture_output=True, text=True, timeout=120)
    return done.returncode, int(done.stdout.split()[0])  # peak KiB, then process time


class LostOutput(unittest.TestCase):
    """No output may be lost in silence: every write is checked, and so is the close."""

    def test_a_full_disk_or_a_closed_output_is_an_error(self):
        with tempfile.NamedTemporaryFile(suffix=".dat") as data:
            data.write(bytes([0x8F, 0, 0, 0, 0x50, 0x43]) * 1000)
            data.flush()
            cases = [
                (["show", "8F0000005043"], b""),
                (["write", "8F0000005043"], b""),
                (["dump", data.name, "--record-size", "6", "--field", "0"], b""),
                (["-"], b"from-integer 5\n" * 10),
                (["--help"], b""),
            ]
            for arguments, stdin in cases:
                for where in ("full", "closed"):
                    with self.subTest(arguments=arguments, where=where):
                        if where == "full":
                            with open("/dev/full", "wb") as full:
                                status, _, err = run_bytes(arguments, stdin, stdout=full)
                            reason = "No space left on device"
                        else:
                            status, _, err = run_bytes(arguments, stdin, stdout=None, preexec_fn=lambda: os.close(1))
                            reason = "Bad file descriptor"
                        self.assertEqual(status, 1)
                        self.assertEqual(err, f"real48: write error: {reason}\n")

    def test_a_failed_close_is_an_error(self):
        shim = os.path.join(os.environ["PROGRAMS_BIN"], "real48_close_fails.so")
        environment = dict(os.environ, LD_PRELOAD=shim, ASAN_OPTIONS="verify_asan_link_order=0")
        status, out, err = run_bytes(["from-integer", "5"], env=environment)
        self.assertEqual((status, out, err), (1, b"830000000020\n", "real48: write error: Input/output error\n"))

    def test_batch_stops_at_the_first_answer_it_cannot_write(self):
        # SIGPIPE ignored: the closed pipe is an error, and the tool stops
        # long before answering the ten million lines.
        with tempfile.TemporaryFile() as lines:
            lines.write(b"from-integer 5\n" * 10_000_000)
            lines.seek(0)
            read_end, write_end = os.pipe()
            os.close(read_end)
            started = time.monotonic()
            process = subprocess.Popen([TOOL, "-"], stdin=lines, stdout=write_end, stderr=subprocess.PIPE,
                                       preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
            os.close(write_end)
            err = process.stderr.read().decode()
            process.stderr.close()
            status = process.wait(timeout=60)
            elapsed = time.monotonic() - started
            consumed = os.lseek(lines.fileno(), 0, os.SEEK_CUR)
        self.assertEqual((status, err), (1, "real48: write error: Broken pipe\n"))
        self.assertLess(consumed, 1 << 20, "it read on after the failed write")
        self.assertLess(elapsed, 5)

    def test_a_closed_pipe_ends_the_tool_by_the_signal(self):
        process = subprocess.Popen([TOOL, "dump", "/dev/zero", "--record-size", "6", "--field", "0"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.assertEqual(process.stdout.readline(), b"record,offset_0\n")
        process.stdout.close()
        self.assertEqual(process.wait(timeout=30), -signal.SIGPIPE)


class ReadErrors(unittest.TestCase):
    def test_read_errors_name_the_input_and_the_reason(self):
        dump = ["--record-size", "6", "--field", "0"]
        cases = [
            (["dump", "/tmp", *dump], None, "real48 dump: cannot read '/tmp': Is a directory"),
            (["dump", "/proc/self/mem", *dump], None, "real48 dump: cannot read '/proc/self/mem': Input/output error"),
            (["dump", "/nonexistent/x", *dump], None, "real48 dump: cannot open '/nonexistent/x': No such file or directory"),
            (["dump", "-", *dump], "/tmp", "real48 dump: cannot read standard input: Is a directory"),
            (["-"], "/tmp", "real48 -: cannot read standard input: Is a directory"),
            (["-"], "closed", "real48 -: cannot read standard input: Bad file descriptor"),
        ]
        for arguments, stdin, message in cases:
            with self.subTest(arguments=arguments, stdin=stdin):
                if stdin == "closed":
                    status, out, err = run_bytes(arguments, None, preexec_fn=lambda: os.close(0))
                elif stdin:
                    directory = os.open(stdin, os.O_RDONLY)
                    try:
                        status, out, err = run_bytes(arguments, directory)
                    finally:
                        os.close(directory)
                else:
                    status, out, err = run_bytes(arguments)
                self.assertEqual((status, err.splitlines()), (1, [message]))
                self.assertEqual(out, b"")

    def test_a_non_blocking_input_is_waited_on(self):
        read_end, write_end = os.pipe()
        os.set_blocking(read_end, False)
        process = subprocess.Popen([TOOL, "-"], stdin=read_end, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        os.close(read_end)
        os.write(write_end, b"from-integer 5\n")
        time.sleep(0.3)  # the pipe is empty a while
        os.write(write_end, b"from-integer -1\n")
        os.close(write_end)
        out, err = process.communicate(timeout=30)
        self.assertEqual((process.returncode, out, err), (0, b"830000000020\n810000000080\n", b""))


class HostileInput(unittest.TestCase):
    def test_an_overlong_line_is_one_error_read_past_in_flat_memory(self):
        with tempfile.TemporaryFile() as lines:
            lines.write(b"from-integer 1\n" + b"from-decimal " + b"9" * 100_000_000 + b"\nfrom-integer 2\n")
            lines.seek(0)
            with tempfile.TemporaryFile() as answers:
                status, _, _ = run_bytes(["-"], lines, stdout=answers)
                lines.seek(0)
                _, peak = peak_kib(["-"], stdin=lines)
                answers.seek(0)
                out = answers.read().decode()
        self.assertEqual(status, 1)
        self.assertEqual(out.splitlines(), ["810000000000", "error: line 2: line longer than 4096 bytes", "820000000000"])
        self.assertLess(peak, MEMORY_BOUND_KIB)

    def test_an_echoed_token_is_cut_short(self):
        status, out, _ = run("-", stdin="from-decimal " + "1" * 3000 + "x\n")
        self.assertEqual(status, 1)
        self.assertEqual(out, "error: line 1: bad TEXT '" + "1" * 40 + "'...: 'x' after the number\n")
        status, _, err = run("write", "Z" * 500)
        self.assertEqual(err, "real48 write: bad HEX '" + "Z" * 40 + "'...: 'Z' is not a hexadecimal digit\n")

    def test_control_characters_are_escaped(self):
        status, _, err = run("from-decimal", "1\x1b[2J\x07")
        self.assertEqual((status, err), (1, "real48 from-decimal: bad TEXT '1\\x1B[2J\\x07': '\\x1B[2J\\x07' after the number\n"))
        status, out, _ = run_bytes(["-"], b"from-decimal 1\r2\nfrom-integer \xff\n")
        self.assertEqual(out.decode(), "error: line 1: bad TEXT '1\\x0D2': '\\x0D2' after the number\n"
                                       "error: line 2: bad N '\\xFF': not an integer\n")
        status, _, err = run("\x1b]0;title\x07")
        self.assertEqual(err.splitlines()[0], "real48: unknown command '\\x1B]0;title\\x07'")


class Streaming(unittest.TestCase):
    def test_endless_input_streams_in_bounded_memory(self):
        status, out, _ = run_bytes(["dump", "/dev/zero", "--record-size", "6", "--field", "0:z", "--count", "3"])
        self.assertEqual((status, out), (0, b"record,z\n0,0\n1,0\n2,0\n"))
        status, peak = peak_kib(["dump", "/dev/zero", "--record-size", "6", "--field", "0", "--count", "3000000"])
        self.assertLess(peak, MEMORY_BOUND_KIB)
        # Records far larger than any buffer: only the fields are kept.
        status, peak = peak_kib(["dump", "/dev/zero", "--record-size", "100000000", "--field", "99999990",
                                 "--count", "2"])
        self.assertLess(peak, MEMORY_BOUND_KIB)

    def test_rows_come_before_the_end_of_the_input(self):
        process = subprocess.Popen([TOOL, "dump", "-", "--record-size", "6", "--field", "0"],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        process.stdin.write(bytes([0x81, 0, 0, 0, 0, 0]) * 1000)
        process.stdin.flush()
        self.assertEqual(process.stdout.readline(), b"record,offset_0\n")
        self.assertEqual(process.stdout.readline(), b"0,1\n")
        process.stdin.close()
        process.stdout.read()
        process.stdout.close()
        self.assertEqual(process.wait(timeout=30), 0)

    def test_standard_input_skip_count_and_a_partial_tail(self):
        values = b"HDR" + nearest(Fraction(25000)) + nearest(Fraction(-3, 2)) + nearest(Fraction(1, 10)) + b"\x81\x00"
        arguments = ["dump", "-", "--skip=3", "--record-size=6", "--field=0:v"]
        status, out, err = run_bytes(arguments, values)
        self.assertEqual(out, b"record,v\n0,25000\n1,-1.5\n2,0.1\n")
        self.assertEqual((status, err), (1, "real48 dump: standard input: partial record of 2 bytes at offset 21 "
                                            "(records of 6 bytes from offset 3)\n"))
        status, out, err = run_bytes([*arguments, "--count", "2"], values)
        self.assertEqual((status, out, err), (0, b"record,v\n0,25000\n1,-1.5\n", ""))
        status, out, err = run_bytes(arguments[:1] + ["-", "--skip", "30", "--record-size", "6", "--field", "0"], values)
        self.assertEqual((status, err), (1, "real48 dump: standard input has 23 bytes, fewer than --skip 30\n"))

    def test_a_partial_record_under_a_layouts_size_names_record_size(self):
        # Records of 7 bytes read with a layout of 6: the size was the
        # layout's, and the message says how to give the record's own.
        data = (nearest(Fraction(1)) + b"\x05") * 3
        status, _, err = run_bytes(["dump", "-", "--layout", "v:real48"], data)
        self.assertEqual((status, err), (1, "real48 dump: standard input: partial record of 3 bytes at offset 18 "
                                            "(records of 6 bytes from offset 0, the layout's size; where a record "
                                            "holds more than the layout, give its size with --record-size)\n"))
        status, out, err = run_bytes(["dump", "-", "--layout", "v:real48", "--record-size", "7"], data)
        self.assertEqual((status, out, err), (0, b"record,v\n0,1\n1,1\n2,1\n", ""))

    def test_a_regular_file_with_a_partial_record_gives_no_row(self):
        with tempfile.NamedTemporaryFile(suffix=".dat") as data:
            data.write(bytes(6) * 1000 + b"\x81")
            data.flush()
            status, out, err = run_bytes(["dump", data.name, "--record-size", "6", "--field", "0"])
            self.assertEqual((status, out), (1, b""))
            self.assertIn("partial record of 1 bytes at offset 6000", err)
            with open(data.name, "rb") as same:  # also as standard input
                status, out, err = run_bytes(["dump", "-", "--record-size", "6", "--field", "0"], same)
            self.assertEqual((status, out), (1, b""))


class DumpProgress(unittest.TestCase):
    def dump_on_a_terminal(self, extra):
        """Runs dump of a 64 MiB file with standard error on a terminal; gives what the terminal got."""
        with tempfile.NamedTemporaryFile(suffix=".dat") as data:
            record = bytes([0x81, 1, 2, 3, 4, 5]) * 2 + bytes(52)
            data.write(record * (1 << 20))
            data.flush()
            master, slave = pty.openpty()
            # Two exact fields a record keep one job busy for most of a second
            # here, so that it has to update the display on the way.
            process = subprocess.Popen([TOOL, "dump", data.name, "--record-size", "64", "--field", "0", "--field", "6",
                                        "--exact", "--jobs", "1", *extra], stdout=subprocess.DEVNULL, stderr=slave)
            os.close(slave)
            shown = drained(master)
            self.assertEqual(process.wait(timeout=120), 0)
        return shown.decode()

    def test_progress_is_shown_on_a_terminal_and_erased(self):
        shown = self.dump_on_a_terminal([])
        updates = re.findall(r"\rreal48 dump: (\d+) of 1048576 records, (\d+)%[^\r]*\x1b\[K", shown)
        self.assertGreaterEqual(len(updates), 2, shown)
        self.assertEqual(updates[0], ("0", "0"))
        self.assertIn("million/s", shown)
        self.assertIn("s left", shown)
        counts = [int(records) for records, _ in updates]
        self.assertEqual(counts, sorted(counts))
        self.assertTrue(shown.endswith("\r\x1b[K"), repr(shown[-40:]))

    def test_a_load_shows_its_progress_too(self):
        with tempfile.TemporaryDirectory() as directory:
            rows = os.path.join(directory, "rows.csv")
            with open(rows, "wb") as text:
                # 144 MiB of rows with two f80 cells each, slow enough on one job to show more than its start:
                # 1 + 2^-64 exactly, the half between 1 and the next f80, which the machine words leave to the
                # big numbers.
                half = str((2**64 + 1) * 5**64).encode()
                half = half[:1] + b"." + half[1:]
                text.write(b"a,b,v\n" + (half + b",-" + half + b"," + b"x" * 8 + b"\n") * (1 << 20))
            size = os.path.getsize(rows)
            for extra, shown in (([], True), (["--quiet"], False)):
                with self.subTest(extra=extra):
                    master, slave = pty.openpty()
                    process = subprocess.Popen([TOOL, "load", rows, "--layout", "a:f80,b:f80,v:chars[8]", "-o",
                                                os.path.join(directory, "out.dat"), "--jobs", "1", *extra],
                                               stdout=subprocess.DEVNULL, stderr=slave)
                    os.close(slave)
                    text = drained(master)
                    self.assertEqual(process.wait(timeout=120), 0)
                    updates = re.findall(rf"\rreal48 load: (\d+) of {size} bytes of rows, (\d+)%[^\r]*\x1b\[K",
                                         text.decode())
                    if shown:
                        self.assertGreaterEqual(len(updates), 2, text)
                        self.assertEqual(updates[0], ("0", "0"))
                        counts = [int(done) for done, _ in updates]
                        self.assertEqual(counts, sorted(counts))
                        self.assertGreater(counts[-1], 0)
                        self.assertTrue(text.endswith(b"\r\x1b[K"), repr(text[-40:]))
                    else:
                        self.assertEqual(text, b"")

    def test_quiet_or_not_a_terminal_shows_none(self):
        self.assertEqual(self.dump_on_a_terminal(["--quiet"]), "")
        with tempfile.NamedTemporaryFile(suffix=".dat") as data:
            data.truncate(64 << 20)
            status, _, err = run_bytes(["dump", data.name, "--record-size", "65536", "--field", "0"])
        self.assertEqual((status, err), (0, ""))


class Interactive(unittest.TestCase):
    def test_each_answer_comes_as_its_line_is_complete(self):
        process = subprocess.Popen([TOOL, "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        for line, want in [(b"from-integer 5\n", b"830000000020\n"), (b"\n# nothing\n", None),
                           (b"write 8F0000005043 0 1\n", b"25000.0\n"), (b"from-decimal x\n", b"error: line 5: bad TEXT 'x': not a decimal number\n")]:
            process.stdin.write(line)
            process.stdin.flush()
            ready, _, _ = select.select([process.stdout], [], [], 0.5 if want is None else 10)
            if want is None:
                self.assertEqual(ready, [], "an answer to no command")
            else:
                self.assertTrue(ready, f"no answer to {line!r}")
                self.assertEqual(os.read(process.stdout.fileno(), 4096), want)
        process.stdin.close()
        process.stdout.close()
        self.assertEqual(process.wait(timeout=10), 1)

    def test_one_end_of_input_ends_it_on_a_terminal(self):
        master, slave = pty.openpty()
        process = subprocess.Popen([TOOL, "-"], stdin=slave, stdout=slave, stderr=slave)
        os.close(slave)
        os.write(master, b"from-integer 5\n")
        os.write(master, b"\x04")  # Ctrl-D, once
        self.assertEqual(process.wait(timeout=10), 0)
        shown = b""
        try:
            while select.select([master], [], [], 1)[0]:
                shown += os.read(master, 4096)
        except OSError:
            pass
        os.close(master)
        self.assertIn(b"830000000020", shown)


class Grammar(unittest.TestCase):
    def test_at_most_one_sign(self):
        good = [
            (["from-integer", "+5"], "830000000020\n"),
            (["from-integer", "-5"], "8300000000A0\n"),
            (["write", "8F0000005043", "+5", "-1"], " 2.5E+04\n"),
            (["digits", "8221A2DA0F49", "+2"], "D=314 E=0\n"),
            (["from-decimal", "+1"], "810000000000\n"),
            (["from-double", "+1"], "810000000000\n"),
            (["from-double", "-.5e+1"], "8300000000A0\n"),
            (["from-decimal", "1e-400"], "000000000000\n"),
            (["from-double", "1e-400"], "000000000000\n"),
            (["from-double", "1e-310"], "000000000000\n"),
            (["from-double", "-0"], "000000000000\n"),
        ]
        for arguments, want in good:
            with self.subTest(arguments=arguments):
                self.assertEqual(run(*arguments)[:2], (0, want))
        bad = [
            (["from-integer", "+-5"], "bad N '+-5': not an integer"),
            (["from-integer", "++5"], "bad N '++5': not an integer"),
            (["from-integer", "-+5"], "bad N '-+5': not an integer"),
            (["from-integer", "--5"], "bad N '--5': not an integer"),
            (["write", "8F0000005043", "+-17"], "bad WIDTH '+-17': not an integer"),
            (["write", "8F0000005043", "17", "+-1"], "bad DECIMALS '+-1': not an integer"),
            (["digits", "8F0000005043", "+-2"], "bad PRECISION '+-2': not an integer"),
            (["from-decimal", "+-1"], "bad TEXT '+-1': not a decimal number"),
            (["from-double", "+-1"], "bad TEXT '+-1': not a decimal number"),
            (["from-decimal", "1e+-5"], "bad TEXT '1e+-5': an exponent without digits"),
            (["from-double", "1e+-5"], "bad TEXT '1e+-5': an exponent without digits"),
            (["from-decimal", "1e400"], "bad TEXT '1e400': too large for Real48 (the largest is about 1.7014118346e+38)"),
            (["from-double", "1e400"], "bad TEXT '1e400': too large for Real48 (the largest is about 1.7014118346e+38)"),
        ]
        for arguments, message in bad:
            with self.subTest(arguments=arguments):
                status, out, err = run(*arguments)
                self.assertEqual((status, out, err), (1, "", f"real48 {arguments[0]}: {message}\n"))

    def test_statuses_and_options(self):
        with tempfile.NamedTemporaryFile(suffix=".dat") as data:
            data.write(b"HDR!" + bytes([0x8F, 0, 0, 0, 0x50, 0x43]) * 2)
            data.flush()
            name = data.name
            cases = [
                (["dump", name, "--skip=4", "--record-size=6", "--field=0:a"], 0, "record,a\n0,25000\n1,25000\n", ""),
                (["dump", "--record-size", "6", "--skip", "4", "--field", "0", "--", name], 0, None, ""),
                (["dump", name, "--skip=4", "--record-size=0", "--field=0"], 1, "",
                 "real48 dump: bad --record-size '0': out of range 1 to 2147483647\n"),
                (["dump", name, "--skip=4", "--record-size=6", "--field=1"], 2, "",
                 "real48 dump: column 'offset_1' (real48, 6 bytes at offset 1) does not fit in records of 6 bytes\n"),
                (["dump", name, "--record-size=6", "--field=0", "--colour"], 2, "", "real48 dump: unknown option '--colour'\n"),
                (["dump", name, "--record-size"], 2, "", "real48 dump: option '--record-size' needs a value\n"),
                (["dump", name, name, "--record-size=6", "--field=0"], 2, "", None),
                (["dump", name, "--record-size=6"], 2, "", None),
                (["write"], 2, "", None),
                (["write", "8F0000005043", "1", "2", "3"], 2, "", None),
                (["write", "8F0000005043", "-x"], 2, "", "real48 write: unknown option '-x'\n"),
                (["write", "--", "8F0000005043", "-20"], 0, " 2.5E+04\n", ""),
                (["-", "extra"], 2, "", None),
                (["--version"], 0, "real48 1.0.0\n", ""),
                ([], 2, "", None),
            ]
            for arguments, status, out, err in cases:
                with self.subTest(arguments=arguments):
                    got = run(*arguments)
                    self.assertEqual(got[0], status, got)
                    if out is not None:
                        self.assertEqual(got[1], out)
                    if err is not None:
                        self.assertEqual(got[2], err)

    def test_csv_header_is_quoted(self):
        status, out, _ = run("dump", "/dev/zero", "--record-size", "12", "--field", "0:price, net",
                             "--field", '6:say "hi"', "--count", "1")
        self.assertEqual((status, out), (0, 'record,"price, net","say ""hi"""\n0,0,0\n'))


class Manual(unittest.TestCase):
    """The manual page and --help tell of the same commands, options and statuses."""

    def test_the_overview_lines_up_every_command_of_the_help(self):
        # Each command's line: its name and operands, then its summary at one
        # column; the same text on standard error when no command is given.
        status, overview, err = run("--help")
        self.assertEqual((status, err), (0, ""))
        lines = overview.split("Commands:\n")[1].split("\n\n")[0].splitlines()
        self.assertEqual([line.split()[0] for line in lines],
                         ["show", "write", "digits", "multiply", "from-integer", "from-decimal", "from-double",
                          "to-double", "dump", "load", "layout", "-"])
        for line in lines:
            with self.subTest(line=line):
                self.assertEqual((line[:2], line[30:32]), ("  ", "  "))  # two blanks at least before the summary
                self.assertNotEqual(line[32], " ")
        self.assertIn("  write HEX [WIDTH [DECIMALS]]  the field that writeReal writes\n", overview)
        self.assertIn("  -                             batch mode: commands from standard input\n", overview)
        self.assertEqual(run(), (2, "", overview))

    def test_manual_and_help_agree(self):
        with open(MANUAL) as page:
            manual = page.read()
        overview = run("--help")[1]
        help_commands = re.findall(r"^  (\S+) ", overview.split("Commands:\n")[1].split("\n\n")[0], re.M)
        manual_commands = [c.replace("\\-", "-") for c in re.findall(r'^\.SS "?(\S+)', manual, re.M)]
        self.assertEqual(help_commands, manual_commands)
        for command in help_commands:
            usage = run(command, "--help")[1].splitlines()[0]
            self.assertIn(usage.replace("-", "\\-"), manual, command)
            self.assertIn(f"real48 {command}", manual.split(".SH EXAMPLES")[1].replace("\\-", "-"), command)
        help_options = sorted(set(re.findall(r"--[a-z-]+", run("dump", "--help")[1] + run("load", "--help")[1] + overview)))
        # Each option has its own entry (.TP, then its name in bold) in the manual.
        items = re.findall(r"^\.TP\n\.B[IR]? (.*)$", manual, re.M)
        manual_options = sorted(set(m.group(1) for m in (re.search(r"\\-\\-([a-z\\-]+)", i) for i in items) if m))
        self.assertEqual(help_options, ["--" + o.replace("\\-", "-") for o in manual_options])
        help_statuses = re.findall(r"^  (\d)  ", overview, re.M)
        manual_statuses = re.findall(r"^\.TP\n\.B (\d)$", manual.split(".SH EXIT STATUS")[1], re.M)
        self.assertEqual(help_statuses, ["0", "1", "2"])
        self.assertEqual(manual_statuses, help_statuses)


    def test_the_examples_of_records_run_as_shown_on_their_fixture(self):
        """Every example on items.dat, run in a folder with that file: its
        output as the manual shows it, and what the loads leave."""
        with open(MANUAL) as page:
            examples = page.read().split(".SH EXAMPLES")[1].split(".fi")[0]
        text = examples.replace("\\-", "-").replace("\\\\", "\\")
        commands = []  # (command, the lines it shows)
        for line in text.splitlines():
            if line.startswith("$ "):
                commands.append([line[2:], []])
            elif commands and commands[-1][0].endswith("\\"):
                commands[-1][0] = commands[-1][0][:-1] + line.strip()
            elif commands:
                commands[-1][1].append(line)
        on_items = [(command, shown) for command, shown in commands if "items.dat" in command]
        self.assertGreaterEqual(len(on_items), 6)
        header = b"ITM1"
        items = [struct.pack("<HB20s6s?2s", 1, 11, b"Buku, tulis", nearest(Fraction(25000)), True, b"AB"),
                 struct.pack("<HB20s6s?2s", 2, 6, b"Pensil", nearest(Fraction(2501, 2)), False, b"CD")]
        with tempfile.TemporaryDirectory() as directory:
            fixture = os.path.join(directory, "items.dat")
            with open(fixture, "wb") as data:
                data.write(header + b"".join(items))
            environment = dict(os.environ, PATH=os.environ["PROGRAMS_BIN"] + os.pathsep + os.environ["PATH"])
            for command, shown in on_items:
                with self.subTest(command=command):
                    done = subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=directory, env=environment,
                                          capture_output=True, text=True, timeout=60)
                    self.assertEqual((done.returncode, done.stderr), (0, ""))
                    self.assertEqual(done.stdout.splitlines(), shown)
                    if "--drop-other-records" not in command:
                        with open(fixture, "rb") as data:
                            self.assertEqual(data.read(), header + b"".join(items))
            with open(fixture, "rb") as data:  # the last example dropped Pensil
                self.assertEqual(data.read(), header + items[0])


if __name__ == "__main__":
    unittest.main()
