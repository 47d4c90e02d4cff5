"""The real48 command-line tool, against an exact reference written here
with Python's rationals, independent of the tool's own code."""

import os
import random
import struct
import subprocess
import tempfile
import unittest
from fractions import Fraction

TOOL = os.path.join(os.environ["PROGRAMS_BIN"], "real48")
ZERO = bytes(6)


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
            (["from-double", "nan"], 1, "real48 from-double: bad TEXT 'nan': not a number (NaN) has no Real48"),
            (["from-double", "inf"], 1, "real48 from-double: bad TEXT 'inf': an infinity has no Real48"),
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

    def test_bad_lines_in_batch_go_on(self):
        status, answers = batch(["write 8F0000005043 17 -1", "", "from-decimal 0.1x", "digits 8F0000005043 99",
                                 "multiply 83 00 00 00 00 20 8F0000005043", "show 8F0000005043", "nothing"])
        self.assertEqual(status, 1)
        self.assertEqual(answers, [
            " 2.5000000000E+04",
            "error: line 2: an empty line",
            "error: line 3: bad TEXT '0.1x': 'x' after the number",
            "error: line 4: bad PRECISION '99': out of range -11 to 11",
            "910000002474",
            "error: line 6: show is not available in batch mode",
            "error: line 7: unknown command 'nothing'",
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
            self.assertIn("field at offset 12 does not fit in records of 16 bytes", err)


if __name__ == "__main__":
    unittest.main()
