"""The rows of a dump through the tools users edit them with (Python's csv
and json, jq, miller, sqlite3, pandas, LibreOffice), then load --template,
every byte compared: with the settings the manual gives each tool, every
field comes back; what a tool changes otherwise is either refused by load or
one of the losses the manual names for it."""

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
# are the ones some tools change, kept here by their control pictures.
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


def load_back(test, rows, form, layout, columns, original, data, options):
    """The rows loaded back with the original file as the template: None
    where load refused them (and wrote nothing), else the set of (record,
    column) whose field changed."""
    target = os.path.join(os.path.dirname(original), "back.dat")
    if os.path.exists(target):
        os.remove(target)
    done = subprocess.run([TOOL, "load", "-", "--layout", layout, "--format", form, "--template", original,
                           "-o", target, *options], input=rows, capture_output=True, timeout=60)
    if done.returncode != 0:
        test.assertEqual(done.returncode, 1, done.stderr)
        test.assertFalse(os.path.exists(target))
        return None
    with open(target, "rb") as back:
        back = back.read()
    test.assertEqual(len(back), len(data))
    record = columns[-1][2] + columns[-1][3]
    changed = set()
    for k in range(0, len(back), record):
        for name, _, offset, size in columns:
            if back[k + offset:k + offset + size] != data[k + offset:k + offset + size]:
                changed.add((k // record, name))
    return changed


def run_client(test, arguments, rows):
    done = subprocess.run(arguments, input=rows, capture_output=True, timeout=120)
    test.assertEqual(done.returncode, 0, done.stderr)
    return done.stdout


def soffice_csv(directory, rows):
    """The rows through LibreOffice Calc without its window: imported with
    every column as Text, exported as CSV."""
    soffice = command("soffice", "libreoffice-calc-nogui")
    source = os.path.join(directory, "sheet.csv")
    with open(source, "wb") as out:
        out.write(rows)
    converted = os.path.join(directory, "converted")
    # A profile of its own, so that no running LibreOffice holds it.
    profile = "file://" + os.path.join(directory, "profile")
    done = subprocess.run([soffice, f"-env:UserInstallation={profile}", "--headless",
                           "--infilter=CSV:44,34,76,1," + "/".join(f"{k}/2" for k in range(1, 41)),
                           "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir", converted, source],
                          capture_output=True, timeout=300)
    assert done.returncode == 0, done.stderr
    with open(os.path.join(converted, "sheet.csv"), "rb") as back:
        return back.read()


class DumpedFixture(unittest.TestCase):
    """A fixture's file (made by the class's make) in a folder of its own,
    and its rows as dump writes them with the options of each of DUMPS, in
    rows; faults is the number of cells that dump reports (status 1)."""
    LAYOUT = ""
    DUMPS = {}
    faults = 0

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        cls.original = os.path.join(cls.directory.name, "original.dat")
        cls.data = cls.make()
        with open(cls.original, "wb") as out:
            out.write(cls.data)
        cls.rows = {}
        for key, options in cls.DUMPS.items():
            done = subprocess.run([TOOL, "dump", cls.original, "--layout", cls.LAYOUT, *options], capture_output=True,
                                  timeout=60)
            assert done.returncode == (1 if cls.faults else 0) and done.stderr.count(b"\n") == cls.faults, done.stderr
            cls.rows[key] = done.stdout

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()


class ThroughOtherTools(DumpedFixture):
    LAYOUT = LAYOUT
    DUMPS = {"csv": [], "jsonl": ["--format", "jsonl"], "exact": ["--format", "jsonl", "--exact"]}
    faults = 1  # the string above its capacity, its cell left empty
    make = staticmethod(fixture)

    def through(self, form, edit, *options):
        """The dump's rows through edit (bytes to bytes), loaded back against
        the original: None where load refused them, else the set of
        (record, column) whose field changed. The form "exact" is JSON Lines
        with every digit of a real48 (dump --exact)."""
        return load_back(self, edit(self.rows[form]), "jsonl" if form == "exact" else form, LAYOUT, COLUMNS,
                         self.original, self.data, options)

    def run_tool(self, arguments, rows):
        return run_client(self, arguments, rows)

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

    def test_miller_keeps_every_field(self):
        mlr = command("mlr", "miller")
        # NUL and CR are written as their control pictures, which its CSV
        # writer keeps (it turns a CR LF inside a quoted cell into LF).
        for arguments in (["--csv", "cat"], ["--csv", "sort", "-nr", "record"], ["-S", "--csv", "cat"]):
            with self.subTest(arguments=arguments):
                self.assertEqual(self.through("csv", lambda rows: self.run_tool([mlr, *arguments], rows)), set())
        # Its JSON writer puts NUL in a string as it is, which is no JSON;
        # dump writes its control picture: every field.
        self.assertEqual(self.through("jsonl", lambda rows: self.run_tool([mlr, "--ijsonl", "--ojsonl", "cat"], rows)),
                         set())

    def test_sqlite3_text_columns_keep_every_field(self):
        sqlite3 = command("sqlite3", "sqlite3")

        def through_table(rows, create=()):
            # .import makes TEXT columns from the header, or fills a table made before.
            source = os.path.join(self.directory.name, "rows.csv")
            with open(source, "wb") as out:
                out.write(rows)
            imported = ([*create, f".import --csv --skip 1 {source} t"] if create else [f".import --csv {source} t"])
            return self.run_tool([sqlite3, ":memory:", *imported, ".headers on", ".mode csv",
                                  "select * from t order by cast(record as integer) desc"], b"")

        # It cuts a text at NUL, which dump writes as its control picture.
        self.assertEqual(self.through("csv", through_table), set())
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
        # Every cell as text, and no text taken for a missing value: every
        # field (it cuts a text at NUL and writes a lone CR unquoted, but
        # dump writes both as their control pictures).
        self.assertEqual(self.through("csv", as_text), set())
        # Some rows, sorted: they edit their records and keep every field.
        some = pandas("pd.read_csv(sys.stdin, dtype=str, keep_default_na=False).iloc[::-2]"
                      ".to_csv(sys.stdout, index=False)")
        self.assertEqual(self.through("csv", some, "--keep-other-records"), set())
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

TEXT_LAYOUT = "ch:char,s:string[8],t:chars[8]"
TEXT_COLUMNS = [("ch", "char", 0, 1), ("s", "string[8]", 1, 9), ("t", "chars[8]", 10, 8)]
# Texts with NUL and CR where the clients change them: inside, at the end,
# a CR LF, a lone CR, NUL padding.
CONTROL_TEXTS = [b"plain", b"nul\x00in", b"cr\rin", b"cr\r\nlf", b"ab\x00\x00", b"\r", b"\x00", b"", b"x\r\n",
                 b"\x00\r\n\x00"]


def text_fixture():
    """A record for each text of CONTROL_TEXTS: a char, the text as the
    string and another as the chars[8] (padded with NUL bytes)."""
    records = []
    for i, text in enumerate(CONTROL_TEXTS):
        other = CONTROL_TEXTS[(i + 3) % len(CONTROL_TEXTS)]
        char = b"A\r\nz"[i % 4:i % 4 + 1]  # a char NUL, which sqlite3 cuts to none, would make all refused
        records.append(char + bytes([len(text)]) + text.ljust(8, b"\x00") + other.ljust(8, b"\x00"))
    return b"".join(records)


def text_field(type_, field):
    """The text of a field, as dump writes it (before the code page)."""
    return field[1:1 + field[0]] if type_.startswith("string") else field


def field_of(type_, text, size):
    """The field that load makes of a text, or None where it refuses it."""
    if type_ == "char":
        return text if len(text) == 1 else None
    if len(text) > size - (1 if type_.startswith("string") else 0):
        return None
    return (bytes([len(text)]) + text).ljust(size, b"\x00") if type_.startswith("string") else text.ljust(size, b"\x00")


# NUL and CR as dump writes them in a single-byte page, and the way back.
PICTURES = [(b"\x00", "\u2400".encode()), (b"\r", "\u240d".encode())]


def expected_changes(data, change, pictures=False):
    """What a client that changes each text as change does (text to text, or
    None for a text that makes the rows unreadable) leaves of data: None when
    load refuses the rows, else the (record, column) whose field differs.
    With pictures the texts are written with the control pictures (the
    fixture's texts are ASCII, the same in cp437 but for those)."""
    changed = set()
    record = TEXT_COLUMNS[-1][2] + TEXT_COLUMNS[-1][3]
    for k in range(0, len(data), record):
        for name, type_, offset, size in TEXT_COLUMNS:
            field = data[k + offset:k + offset + size]
            text = text_field(type_, field)
            for byte, picture in PICTURES if pictures else []:
                text = text.replace(byte, picture)
            text = change(text)
            for byte, picture in PICTURES if pictures and text is not None else []:
                text = text.replace(picture, byte)
            back = None if text is None else field_of(type_, text, size)
            if back is None:
                return None
            if back != field:
                changed.add((k // record, name))
    return changed


def cut_at_nul(text):
    return text.split(b"\x00")[0]


class TextCellsThroughOtherTools(DumpedFixture):
    """Cells of text that hold NUL, CR and CR LF through each client. In a
    single-byte code page (cp437 here) dump writes NUL and CR as their
    control pictures, which every client keeps; under utf-8 they stand as
    themselves, and each client's losses are the ones the manual names:
    silent changes or rows that load refuses."""

    LAYOUT = TEXT_LAYOUT
    DUMPS = {(encoding, form): ["--format", form, "--encoding", encoding] for encoding in ("cp437", "utf-8")
             for form in ("csv", "jsonl")}
    make = staticmethod(text_fixture)

    def through(self, encoding, form, edit):
        return load_back(self, edit(self.rows[encoding, form]), form, TEXT_LAYOUT, TEXT_COLUMNS, self.original,
                         self.data, ["--encoding", encoding])

    def test_the_dump_writes_nul_and_cr_as_control_pictures_in_a_single_byte_page(self):
        rows = self.rows["cp437", "csv"]
        self.assertNotIn(b"\x00", rows)
        self.assertNotIn(b"\r", rows)
        self.assertIn('"cr\u240d\nlf"'.encode(), rows)
        self.assertIn('nul\u2400in'.encode(), rows)
        self.assertIn(b"\x00", self.rows["utf-8", "csv"])
        self.assertIn(b'"cr\\r\\nlf"', self.rows["utf-8", "jsonl"])
        self.assertIn(b'"nul\\u0000in', self.rows["utf-8", "jsonl"])

    def test_each_client_keeps_the_control_pictures_and_loses_nul_and_cr_under_utf8(self):
        mlr = command("mlr", "miller")
        sqlite3 = command("sqlite3", "sqlite3")
        jq = command("jq", "jq")
        python = pandas_python()

        def python_csv(rows):
            out = io.StringIO(newline="")
            csv.writer(out).writerows(csv.reader(io.StringIO(rows.decode(), newline="")))
            return out.getvalue().encode()

        def python_json(rows):
            return "".join(json.dumps(json.loads(line)) + "\n" for line in rows.decode().splitlines()).encode()

        def sqlite_table(rows):
            source = os.path.join(self.directory.name, "rows.csv")
            with open(source, "wb") as out:
                out.write(rows)
            return run_client(self, [sqlite3, ":memory:", f".import --csv {source} t", ".headers on", ".mode csv",
                                     "select * from t"], b"")

        def pandas_rows(rows):
            return run_client(self, [python, "-c", "import sys, pandas as pd\npd.read_csv(sys.stdin, dtype=str, "
                                     "keep_default_na=False).to_csv(sys.stdout, index=False)"], rows)

        def pandas_text(text):
            text = cut_at_nul(text)
            return None if b"\r" in text and b"\n" not in text else text  # a lone CR is written unquoted

        def spreadsheet_text(text):
            return text.replace(b"\r\n", b"\n").replace(b"\r", b"\n").replace(b"\x00", b"")

        # (client, form, the client, what it makes of a text as it is written)
        cases = [
            ("Python csv", "csv", python_csv, lambda text: text),
            ("Python json", "jsonl", python_json, lambda text: text),
            ("jq", "jsonl", lambda rows: run_client(self, [jq, "-c", "."], rows), lambda text: text),
            ("miller csv", "csv", lambda rows: run_client(self, [mlr, "--csv", "cat"], rows),
             lambda text: text.replace(b"\r\n", b"\n")),
            # Its JSON writer escapes BS, TAB, LF, FF and CR, and puts the
            # other control characters in a string as they are, which is no
            # JSON: refused.
            ("miller json", "jsonl", lambda rows: run_client(self, [mlr, "--ijsonl", "--ojsonl", "cat"], rows),
             lambda text: None if set(text) & (set(range(32)) - set(b"\b\t\n\f\r")) else text),
            ("sqlite3", "csv", sqlite_table, cut_at_nul),
            ("pandas dtype=str", "csv", pandas_rows, pandas_text),
            ("LibreOffice, columns as Text", "csv", lambda rows: soffice_csv(self.directory.name, rows),
             spreadsheet_text),
        ]
        for client, form, edit, change in cases:
            with self.subTest(client=client, encoding="cp437"):
                expected = expected_changes(self.data, change, pictures=True)
                self.assertEqual(expected, set())
                self.assertEqual(self.through("cp437", form, edit), expected)
            with self.subTest(client=client, encoding="utf-8"):
                self.assertEqual(self.through("utf-8", form, edit), expected_changes(self.data, change))
        # The losses are there to see: under utf-8 miller's CSV, sqlite3 and
        # the spreadsheet change fields silently, pandas and miller's JSON
        # are refused.
        self.assertTrue(expected_changes(self.data, cut_at_nul))
        self.assertTrue(expected_changes(self.data, spreadsheet_text))
        self.assertTrue(expected_changes(self.data, lambda text: text.replace(b"\r\n", b"\n")))
        self.assertIsNone(expected_changes(self.data, pandas_text))
        self.assertIsNone(expected_changes(self.data, lambda text: None if b"\x00" in text else text))


if __name__ == "__main__":
    unittest.main()
