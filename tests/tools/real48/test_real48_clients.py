"""The rows of a dump through the tools users edit them with (Python's csv
and json, jq, miller, sqlite3, pandas), then load --template, every byte
compared: with the settings the manual gives each tool, every field comes
back; what a tool changes otherwise is either refused by load or one of the
losses the manual names for it."""

import csv
import io
import json
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from test_real48_tool import TOOL

LAYOUT = ("r:real48,a:i8,b:u8,c:i16,d:u16,e:i32,f:u32,g:i64,x:f32,y:f64,z:f80,ok:bool,ch:char,s:string[12],"
          "t:chars[6],h:hex[4]")
SIZES = {"real48": 6, "i8": 1, "u8": 1, "i16": 2, "u16": 2, "i32": 4, "u32": 4, "i64": 8, "f32": 4, "f64": 8,
         "f80": 10, "bool": 1, "char": 1, "string[12]": 13, "chars[6]": 6, "hex[4]": 4}
COLUMNS = []  # (name, type, offset, size)
for _part in LAYOUT.split(","):
    _name, _type = _part.split(":")
    _offset = COLUMNS[-1][2] + COLUMNS[-1][3] if COLUMNS else 0
    COLUMNS.append((_name, _type, _offset, SIZES[_type]))
RECORD = COLUMNS[-1][2] + COLUMNS[-1][3]

# Texts with every character a CSV or JSON writer treats apart; CR and NUL
# are the ones some tools cannot keep.
TEXTS = [b"plain", b"a,b", b'say "hi"', b" lead", b"trail ", b"cr\r\nlf", b"nul\x00in", b"\x82t\x82", b"", b"null",
         b"nan", b"0x12", b"007", b"1e5", b"-0", b"\r"]


def f80(value):
    """The x87 extended image of a double, exactly."""
    if value == 0:
        return bytes(8) + struct.pack("<H", 0x8000 if math.copysign(1, value) < 0 else 0)
    mantissa, exponent = math.frexp(abs(value))
    return struct.pack("<QH", int(mantissa * (1 << 64)), (exponent - 1 + 16383) | (0x8000 if value < 0 else 0))


def fixture():
    """Records of every type: the edges of each (negative zeros, NaNs of both
    signs, subnormals, the largest values, integers about 2^53, f80s that a
    double holds and whose shortest decimal is not the double's), then
    random bytes; one string whose length is above its capacity, which dump
    leaves empty."""
    rng = random.Random(48)
    doubles = [0.1, 1 / 3, 1e300, 5e-324, -0.0, 0.0, 1.0, -2.5, 1e22, 2.0 ** -1022, 1.7976931348623157e308,
               0.30000000000000004, 1.0000000000000002, 123456789.123, 2.0 ** 60]
    wide = [(1 << 53), (1 << 53) + 1, -(1 << 63), (1 << 63) - 1, -(1 << 53)]
    singles = [0.1, -0.0, 3.4028234663852886e38, 1e-45, 16777217.0]
    records = []
    for i in range(64):
        if i % 9 == 0:
            real = bytes(6) if i % 2 else b"\x00\x12\x34\x56\x78\x9a"  # zeros, one of them not six zero bytes
        else:
            real = bytes([rng.randrange(1, 256)]) + rng.randbytes(5)
        integers = struct.pack("<bBhHiIq", rng.randrange(-128, 128), rng.randrange(256), rng.randrange(-32768, 32768),
                               rng.randrange(65536), rng.randrange(-2 ** 31, 2 ** 31), rng.randrange(2 ** 32),
                               wide[i % len(wide)] if i < 30 else rng.randrange(-2 ** 63, 2 ** 63))
        single = struct.pack("<f", singles[i % len(singles)]) if i < 30 else rng.randbytes(4)
        if i < 30:
            double = struct.pack("<d", doubles[i % len(doubles)])
        elif i in (30, 31):
            double = struct.pack("<Q", 0xFFF8000000000001 if i == 30 else 0x7FF0000000000000)  # -nan, inf
        else:
            double = rng.randbytes(8)
        if i < 30:
            extended = f80(doubles[i % len(doubles)])
        elif i == 30:
            extended = bytes.fromhex("ffffc000000000000001")[::-1]  # a negative NaN with a payload
        else:
            extended = rng.randbytes(8) + bytes([rng.randrange(256), rng.choice([0x3F, 0x40, 0xBF])])
        text = TEXTS[i % len(TEXTS)]
        if i == 33:
            string = bytes([200]) + b"junk" + bytes(8)
        elif len(text) <= 12:
            string = bytes([len(text)]) + text + bytes(12 - len(text))
        records.append(real + integers + single + double + extended + bytes([i % 3]) +
                       bytes([b"A\x80\xff\",\r \x00"[i % 8]]) + string + (TEXTS[(i + 3) % len(TEXTS)] + b"......")[:6] +
                       rng.randbytes(4))
    return b"".join(records)


def carries(data, column, what):
    """The record numbers whose field of the column holds any of the bytes."""
    _, type_, offset, size = next(c for c in COLUMNS if c[0] == column)
    fields = [data[k + offset:k + offset + size] for k in range(0, len(data), RECORD)]
    if type_.startswith("string"):
        fields = [f[1:1 + f[0]] if f[0] <= size - 1 else b"" for f in fields]  # no text above its capacity
    return {n for n, f in enumerate(fields) if any(b in f for b in what)}


def rows_without(rows, records):
    """CSV rows less those of the records."""
    table = list(csv.reader(io.StringIO(rows.decode(), newline="")))
    out = io.StringIO(newline="")
    csv.writer(out).writerows(table[:1] + [row for row in table[1:] if int(row[0]) not in records])
    return out.getvalue().encode()


def pandas_python():
    """A Python that has pandas (the tests may run on another)."""
    for python in (sys.executable, "/usr/bin/python3"):
        if shutil.which(python) and subprocess.run([python, "-c", "import pandas"], capture_output=True).returncode == 0:
            return python
    raise AssertionError("pandas is missing: install the Debian package python3-pandas")


def command(name, package):
    if shutil.which(name) is None:
        raise AssertionError(f"{name} is missing: install the Debian package {package}")
    return name


class ThroughOtherTools(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        cls.original = os.path.join(cls.directory.name, "original.dat")
        cls.data = fixture()
        with open(cls.original, "wb") as out:
            out.write(cls.data)
        cls.rows = {}
        for form, options in (("csv", []), ("jsonl", []), ("exact", ["--exact"])):
            done = subprocess.run([TOOL, "dump", cls.original, "--layout", LAYOUT, "--format",
                                   "csv" if form == "csv" else "jsonl", *options], capture_output=True, timeout=60)
            # The string above its capacity is reported, its cell left empty.
            assert done.returncode == 1 and done.stderr.count(b"\n") == 1, done.stderr
            cls.rows[form] = done.stdout

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def through(self, form, edit, *options):
        """The dump's rows through edit (bytes to bytes), loaded back against
        the original: None where load refused them, else the set of
        (record, column) whose field changed. The form "exact" is JSON Lines
        with every digit of a real48 (dump --exact)."""
        rows = edit(self.rows[form])
        form = "jsonl" if form == "exact" else form
        target = os.path.join(self.directory.name, "back.dat")
        if os.path.exists(target):
            os.remove(target)
        done = subprocess.run([TOOL, "load", "-", "--layout", LAYOUT, "--format", form, "--template", self.original,
                               "-o", target, *options], input=rows, capture_output=True, timeout=60)
        if done.returncode != 0:
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertFalse(os.path.exists(target))
            return None
        with open(target, "rb") as back:
            back = back.read()
        self.assertEqual(len(back), len(self.data))
        changed = set()
        for k in range(0, len(back), RECORD):
            for name, _, offset, size in COLUMNS:
                if back[k + offset:k + offset + size] != self.data[k + offset:k + offset + size]:
                    changed.add((k // RECORD, name))
        return changed

    def run_tool(self, arguments, rows):
        done = subprocess.run(arguments, input=rows, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def test_every_field_comes_back_through_pythons_csv_and_json_and_jq(self):
        def python_csv(rows, order=lambda body: body):
            table = list(csv.reader(io.StringIO(rows.decode(), newline="")))
            out = io.StringIO(newline="")
            csv.writer(out).writerows(table[:1] + order(table[1:]))
            return out.getvalue().encode()

        def python_json(rows, **options):
            return "".join(json.dumps(json.loads(line), **options) + "\n" for line in rows.decode().splitlines()).encode()

        jq = command("jq", "jq")
        cases = [
            ("csv", "csv.reader, csv.writer", python_csv),
            ("csv", "csv rows reversed", lambda rows: python_csv(rows, lambda body: body[::-1])),
            ("jsonl", "json.loads, json.dumps", python_json),
            ("jsonl", "json.dumps(ensure_ascii=False)", lambda rows: python_json(rows, ensure_ascii=False)),
            ("jsonl", "jq -c .", lambda rows: self.run_tool([jq, "-c", "."], rows)),
            ("exact", "json.loads, json.dumps of dump --exact", python_json),
            ("exact", "jq -c . of dump --exact", lambda rows: self.run_tool([jq, "-c", "."], rows)),
            ("jsonl", "jq sorted by record, down", lambda rows: self.run_tool([jq, "-c", "-s", "sort_by(-.record)[]"],
                                                                              rows)),
        ]
        for form, what, edit in cases:
            with self.subTest(client=what):
                self.assertEqual(self.through(form, edit), set())

    def test_miller_keeps_every_field_but_a_cr_before_lf_in_csv_and_refuses_nul_in_json(self):
        mlr = command("mlr", "miller")
        crlf = {(n, c) for c in ("s", "t") for n in carries(self.data, c, [b"\r\n"])}
        self.assertTrue(crlf)
        # Its CSV writer turns CR LF inside a quoted cell into LF: those
        # fields change, every other comes back, sorted or not.
        for arguments in (["--csv", "cat"], ["--csv", "sort", "-nr", "record"], ["-S", "--csv", "cat"]):
            with self.subTest(arguments=arguments):
                self.assertEqual(self.through("csv", lambda rows: self.run_tool([mlr, *arguments], rows)), crlf)
        # Its JSON writer puts NUL and CR in a string as they are, which is
        # no JSON: refused.
        self.assertIsNone(self.through("jsonl", lambda rows: self.run_tool([mlr, "--ijsonl", "--ojsonl", "cat"], rows)))

    def test_sqlite3_text_columns_keep_every_field_but_nul(self):
        sqlite3 = command("sqlite3", "sqlite3")

        def through_table(rows, create=()):
            # .import makes TEXT columns from the header, or fills a table made before.
            source = os.path.join(self.directory.name, "rows.csv")
            with open(source, "wb") as out:
                out.write(rows)
            imported = ([*create, f".import --csv --skip 1 {source} t"] if create else [f".import --csv {source} t"])
            return self.run_tool([sqlite3, ":memory:", *imported, ".headers on", ".mode csv",
                                  "select * from t order by cast(record as integer) desc"], b"")

        # A text with NUL comes back cut at it ("nul\0in" as "nul"): a char
        # NUL comes back empty, which load refuses; a longer text is shorter,
        # and load cannot tell: those fields change, silently.
        self.assertIsNone(self.through("csv", through_table))
        nul = {(n, c) for c in ("s", "t") for n in carries(self.data, c, [b"\x00"])}
        self.assertTrue(nul)
        char_nul = carries(self.data, "ch", [b"\x00"])
        self.assertEqual(self.through("csv", lambda rows: through_table(rows_without(rows, char_nul)),
                                      "--keep-other-records"), {(n, c) for n, c in nul if n not in char_nul})
        # REAL columns keep 15 significant digits: the number columns change,
        # or load refuses what they make of them.
        numbers = {"r": "REAL", "x": "REAL", "y": "REAL", "z": "REAL"}
        table = "create table t(record integer, " + ", ".join(
            f"{name} {numbers.get(name, 'TEXT')}" for name, _, _, _ in COLUMNS) + ")"
        changed = self.through("csv", lambda rows: through_table(rows, [table]))
        self.assertTrue(changed is None or {c for _, c in changed} - {"s", "t"}, changed)

    def test_pandas_keeps_every_field_as_text_and_its_defaults_are_refused(self):
        python = pandas_python()

        def pandas(code):
            return lambda rows: self.run_tool([python, "-c", "import sys, pandas as pd\n" + code], rows)

        as_text = pandas("pd.read_csv(sys.stdin, dtype=str, keep_default_na=False).to_csv(sys.stdout, index=False)")
        # Every cell as text, and no text taken for a missing value: all but
        # NUL (a text is cut there) and CR (a lone CR is written unquoted,
        # which load refuses).
        self.assertIsNone(self.through("csv", as_text))
        apart = set()
        for column in ("ch", "s", "t"):
            apart |= carries(self.data, column, [b"\r", b"\x00"])
        self.assertTrue(apart)

        # The other rows edit their records and keep every field.
        self.assertEqual(self.through("csv", lambda rows: as_text(rows_without(rows, apart)), "--keep-other-records"),
                         set())
        # By default the texts nan, null, NA and empty are missing values,
        # written back as empty cells, and numbers are doubles (from a reader
        # that is not exact unless float_precision="round_trip"); to_json
        # writes 10 significant digits. Load refuses each result here: a nan
        # of a number column comes back empty, an i64 comes back as 9.0e15.
        for form, code in (("csv", "pd.read_csv(sys.stdin).to_csv(sys.stdout, index=False)"),
                           ("csv", "pd.read_csv(sys.stdin, float_precision='round_trip')"
                                   ".to_csv(sys.stdout, index=False)"),
                           ("jsonl", "pd.read_json(sys.stdin, lines=True)"
                                     ".to_json(sys.stdout, orient='records', lines=True)")):
            with self.subTest(code=code):
                self.assertIsNone(self.through(form, pandas(code)))
    def test_the_losses_the_manual_names(self):
        python = pandas_python()
        sqlite3 = command("sqlite3", "sqlite3")

        def pandas(code, text):
            return self.run_tool([python, "-c", "import sys, pandas as pd\n" + code], text.encode()).decode()

        # pandas: numbers as doubles, its default reader not exact, texts
        # taken for missing values, 10 significant digits in JSON.
        self.assertEqual(pandas("pd.read_csv(sys.stdin).to_csv(sys.stdout, index=False)",
                                "z,y\n0.10000000000000000555,0.30000000000000004\n"), "z,y\n0.1,0.3\n")
        self.assertEqual(pandas("pd.read_csv(sys.stdin, float_precision='round_trip').to_csv(sys.stdout, index=False)",
                                "y\n0.30000000000000004\n"), "y\n0.30000000000000004\n")
        self.assertEqual(pandas("pd.read_csv(sys.stdin, dtype=str).to_csv(sys.stdout, index=False)",
                                "a,b,c,d,e\nnan,null,NA,n/a,\n"), "a,b,c,d,e\n,,,,\n")
        self.assertEqual(pandas("pd.read_json(sys.stdin, lines=True).to_json(sys.stdout, orient='records', lines=True)",
                                '{"y":0.3333333333333333}\n').strip(), '{"y":0.3333333333}')
        # sqlite3: a REAL column keeps 15 significant digits.
        self.assertEqual(self.run_tool([sqlite3, ":memory:", "create table t(y REAL)",
                                        "insert into t values(0.30000000000000004)", ".mode csv", "select * from t"],
                                       b"").strip(), b"0.3")

if __name__ == "__main__":
    unittest.main()
