"""real48 dump with typed columns and real48 load, the way back: every
expectation is built here from the bytes with Python's own struct, codecs
and rationals, not from the tool's code."""

import csv
import datetime
import fcntl
import io
import itertools
import json
import math
import os
import pty
import re
import resource
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest
from fractions import Fraction

from test_real48_tool import NOBODY, NOGROUP, TOOL, as_nobody, drained, nearest, run, run_bytes, tool_for_nobody, value_of

LAYOUT = ("id:u16,delta:i8,count:i32,big:i64,small:u8,price:real48,zero:real48,ratio:f64,single:f32,wide:f80,"
          "ok:bool,grade:char,name:string[12],tag:chars[4],pad:hex[3],total:u32,offset:i16")
FORMAT = "<Hbiq B 6s 6s d f 10s B c B12s 4s 3s I h".replace(" ", "")
SIZE = struct.calcsize(FORMAT)


def f80(value):
    """The x87 extended image of a double, exactly (it has room for every double)."""
    if value == 0:
        return bytes(8) + struct.pack("<H", 0x8000 if math.copysign(1, value) < 0 else 0)
    mantissa, exponent = math.frexp(abs(value))  # value = mantissa * 2^exponent, 0.5 <= mantissa < 1
    significand = int(mantissa * (1 << 64))
    return struct.pack("<QH", significand, (exponent - 1 + 16383) | (0x8000 if value < 0 else 0))


def record(number, name, junk, boolean=1, grade=b"A"):
    """A record of every type; junk fills the unused tail of the string."""
    encoded = name.encode("cp437")
    tail = (junk * 12)[: 12 - len(encoded)]
    return struct.pack(FORMAT, number, -number, -70000 * number, -(1 << 63) + number, 255 - number,
                       nearest(Fraction(25000 + number, 4)), bytes([0, 0x11, 0x22, 0, 0, 0x80]),
                       0.1 * number, 1.5 - number, f80(-2.5 * number), boolean, grade, len(encoded),
                       encoded + tail, b"A\x00\x01\x82", bytes([0xFF, number, 0x7F]), 4000000000, -32768)


def mixed_file(directory, header=b""):
    path = os.path.join(directory, "mixed.dat")
    with open(path, "wb") as data:
        data.write(header)
        data.write(record(1, "Buku, tulis", b"\xde\xad"))
        data.write(record(2, 'say "hi"', b"\x00\xff", boolean=2, grade=b"\x82"))
        data.write(record(3, "café ½", b"\x1b[2J"))
        data.write(record(4, "", b"junk"))
    return path


def dump(path, *options):
    return run("dump", path, "--layout", LAYOUT, *options)


def load(source, target, *options, stdin=None):
    done = subprocess.run([TOOL, "load", source, "--layout", LAYOUT, "-o", target, *options], input=stdin,
                          capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout, done.stderr


def read(path):
    with open(path, "rb") as data:
        return data.read()


def opened_in(pid, directory):
    """Whether the process has a file of the directory open (the new file of a
    load, named or not)."""
    for descriptor in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{descriptor}").startswith(directory + "/"):
                return True
        except OSError:
            pass
    return False


SIZES = {"u8": 1, "i8": 1, "bool": 1, "char": 1, "u16": 2, "i16": 2, "u32": 4, "i32": 4, "f32": 4, "i64": 8,
         "f64": 8, "real48": 6, "f80": 10}


def field_span(name):
    """The offsets [start, end) of a layout column."""
    start = 0
    for item in LAYOUT.split(","):
        column, type_ = item.split(":")
        sized = re.fullmatch(r"(\w+)\[(\d+)\]", type_)
        size = SIZES[type_] if not sized else int(sized.group(2)) + (sized.group(1) == "string")
        if column == name:
            return start, start + size
        start += size
    raise KeyError(name)


class TypedDump(unittest.TestCase):
    def test_each_type_is_written_as_its_value(self):
        with tempfile.TemporaryDirectory() as directory:
            path = mixed_file(directory)
            status, out, err = dump(path)
            self.assertEqual((status, err), (0, ""))
            rows = list(csv.DictReader(io.StringIO(out)))
            self.assertEqual(len(rows), 4)
            for number, row in enumerate(rows, 1):
                with self.subTest(record=number):
                    values = struct.unpack(FORMAT, record(number, "x", b"-"))
                    self.assertEqual(row["record"], str(number - 1))
                    self.assertEqual([int(row[k]) for k in ("id", "delta", "count", "big", "small", "total", "offset")],
                                     [values[0], values[1], values[2], values[3], values[4], 4000000000, -32768])
                    self.assertEqual(Fraction(row["price"]), value_of(values[5]))
                    self.assertEqual(row["zero"], "0")
                    # The shortest decimal that reads back: Python's repr has as few digits.
                    for key, value in (("ratio", 0.1 * number), ("wide", -2.5 * number)):
                        self.assertEqual(float(row[key]), value)
                        self.assertEqual(len(re.sub(r"e.*|[-.]", "", row[key]).strip("0")),
                                         len(re.sub(r"e.*|[-.]", "", repr(value)).strip("0")), row[key])
                    self.assertEqual(float(row["single"]), 1.5 - number)
                    self.assertEqual(row["tag"], "A\u2400\x01é")  # NUL as its control picture
                    self.assertEqual(row["pad"], "FF%02X7F" % number)
            self.assertEqual([row["name"] for row in rows], ["Buku, tulis", 'say "hi"', "café ½", ""])
            self.assertEqual([row["ok"] for row in rows], ["true", "2", "true", "true"])
            self.assertEqual([row["grade"] for row in rows], ["A", "é", "A", "A"])
            # Data cells are quoted where they must be, and only there.
            self.assertIn(',"Buku, tulis",', out)
            self.assertIn(',"say ""hi""",', out)

    def test_jsonl_numbers_strings_and_special_values(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "special.dat")
            with open(path, "wb") as data:
                for value in (math.nan, math.inf, -math.inf, -0.0, 5e-324):
                    data.write(struct.pack("<dB2s", value, 7, b'"\n'))
            status, out, err = run("dump", path, "--layout", "x:f64,n:u8,t:chars[2]", "--format", "jsonl")
            self.assertEqual((status, err), (0, ""))
            lines = out.splitlines()
            self.assertTrue(lines[0].startswith('{"record":0,'), lines[0])
            objects = [json.loads(line) for line in lines]
            self.assertEqual([o["x"] for o in objects[:3]], ["nan", "inf", "-inf"])
            # A negative zero with a fraction: a JSON reader that tells
            # integers from others reads -0 as the integer 0.
            self.assertIn('"x":-0.0,', lines[3])
            self.assertEqual(math.copysign(1, objects[3]["x"]), -1)
            self.assertEqual(objects[4]["x"], 5e-324)
            self.assertEqual({o["n"] for o in objects}, {7})
            self.assertEqual({o["t"] for o in objects}, {'"\n'})

    def test_code_pages(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "text.dat")
            with open(path, "wb") as data:
                data.write(bytes(range(256)))
            for page, python in (("cp437", None), ("cp850", "cp850"), ("latin1", "latin-1")):
                with self.subTest(page=page):
                    status, out, _ = run_bytes(["dump", path, "--record-size", "256", "--column", "chars[128]@128:high",
                                                "--encoding", page])
                    self.assertEqual(status, 0)
                    text = next(csv.DictReader(io.StringIO(out.decode("utf-8"))))["high"]
                    self.assertEqual(len(text), 128)
                    self.assertEqual(len(set(text)), 128)  # every byte its own character
                    if python:
                        self.assertEqual(text, bytes(range(128, 256)).decode(python))
            status, out, err = run_bytes(["dump", path, "--record-size", "256", "--column", "chars[2]@200:t",
                                          "--encoding", "utf-8"])
            self.assertEqual((status, out.decode()), (1, "record,t\n0,\n"))
            self.assertIn("record 0, column 't'", err)

    def test_a_bad_cell_is_reported_and_the_dump_goes_on(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "strings.dat")
            with open(path, "wb") as data:
                data.write(b"\x02ab\x00" + b"\x09abc" + b"\x03xyz")
            for form, bad in (("csv", "1,\n"), ("jsonl", '{"record":1,"s":null}\n')):
                with self.subTest(form=form):
                    status, out, err = run("dump", path, "--layout", "s:string[3]", "--format", form)
                    self.assertEqual(status, 1)
                    self.assertIn(bad, out)
                    self.assertEqual(len(out.splitlines()), 4 if form == "csv" else 3)
                    self.assertEqual(err, f"real48 dump: '{path}': record 1, column 's': "
                                          "string length 9 above its capacity 3\n")

    def test_column_errors(self):
        cases = [
            (["--layout", "a:u8,a:u16"], 2, "two columns named 'a'"),
            (["--layout", "record:u8"], 2, "a column named 'record'"),
            (["--layout", "a:u16", "--column", "u8@1:b"], 2, "columns 'a' and 'b' overlap"),
            (["--record-size", "8", "--field", "0", "--column", "i16@4"], 2, "columns 'offset_0' and 'offset_4' overlap"),
            (["--layout", "a:u17"], 2, "unknown column type 'u17'"),
            (["--layout", "a:string[256]"], 2, "bad size in type 'string[256]'"),
            (["--layout", "a:hex"], 2, "unknown column type 'hex'"),
            (["--layout", "a:u8", "--encoding", "ebcdic"], 2, "unknown --encoding 'ebcdic'"),
            (["--layout", "a:u8", "--format", "xml"], 2, "unknown --format 'xml'"),
            (["--layout", "a:u8", "--record-size", "0"], 1, "bad --record-size"),
            (["--layout", "a:f80", "--record-size", "8"], 2,
             "column 'a' (f80, 10 bytes at offset 0) does not fit in records of 8 bytes"),
            (["--record-size", "8", "--column", "string[4]@4:name"], 2,
             "column 'name' (string[4], 5 bytes at offset 4) does not fit in records of 8 bytes"),
        ]
        for options, status, message in cases:
            with self.subTest(options=options):
                got, out, err = run("dump", "/dev/zero", "--count", "1", *options)
                self.assertEqual((got, out), (status, ""))
                self.assertIn(message, err)

    def test_record_size_defaults_to_the_layout_and_may_be_larger(self):
        status, out, _ = run_bytes(["dump", "-", "--layout", "a:u8,b:u16"], stdin=bytes([1, 2, 3, 4, 5, 6]))
        self.assertEqual((status, out), (0, b"record,a,b\n0,1,770\n1,4,1541\n"))
        status, out, _ = run_bytes(["dump", "-", "--layout", "a:u8,b:u16", "--record-size", "4"],
                                   stdin=bytes([1, 2, 3, 9, 5, 6, 7, 9]))
        self.assertEqual((status, out), (0, b"record,a,b\n0,1,770\n1,5,1798\n"))


class Load(unittest.TestCase):
    def test_dump_then_load_with_a_template_gives_the_file_back(self):
        with tempfile.TemporaryDirectory() as directory:
            path = mixed_file(directory, header=b"HEAD\x00\xff")
            original = read(path)
            for form in ("csv", "jsonl"):
                with self.subTest(form=form):
                    status, out, err = dump(path, "--skip", "6", "--format", form)
                    self.assertEqual((status, err), (0, ""))
                    rows = os.path.join(directory, "rows." + form)
                    with open(rows, "w", newline="") as text:
                        text.write(out)
                    copy = os.path.join(directory, "copy.dat")
                    self.assertEqual(load(rows, copy, "--skip", "6", "--template", path, "--format", form),
                                     (0, "", ""))
                    self.assertEqual(read(copy), original)
                    self.assertEqual(sorted(os.listdir(directory)), sorted(["mixed.dat", "rows." + form, "copy.dat"]))
                    os.unlink(rows)

    def test_a_zero_written_another_way_keeps_the_templates_bytes(self):
        # The zero column's field is a zero with other bytes after its exponent byte.
        with tempfile.TemporaryDirectory() as directory:
            path = mixed_file(directory)
            original = read(path)
            status, out, err = dump(path)
            self.assertEqual((status, err), (0, ""))
            rows = list(csv.DictReader(io.StringIO(out)))
            self.assertEqual({row["zero"] for row in rows}, {"0"})
            for row, text in zip(rows, ("0.0", "-0", "0e5", "0.000")):
                row["zero"] = text
            edited = io.StringIO()
            writer = csv.DictWriter(edited, fieldnames=list(rows[0]), lineterminator="\n")
            writer.writeheader()
            writer.writerows(rows)
            target = os.path.join(directory, "copy.dat")
            status, _, err = run("load", "-", "--layout", LAYOUT, "--template", path, "-o", target,
                                 stdin=edited.getvalue())
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(read(target), original)
            # Without the template a zero is six zero bytes.
            status, _, err = run("load", "-", "--layout", LAYOUT, "-o", target, stdin=edited.getvalue())
            self.assertEqual((status, err), (0, ""))
            offset = struct.calcsize("<Hbiq B 6s".replace(" ", ""))
            self.assertEqual({read(target)[i * SIZE + offset:i * SIZE + offset + 6] for i in range(4)}, {bytes(6)})

    def test_rows_left_as_dumped_count_their_lines_and_edited_ones_are_read(self):
        # Record 0's text holds a line end, so its row takes two lines; a
        # row that is not as dumped after it is read cell by cell, and its
        # failure names its own line.
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "t.dat")
            with open(path, "wb") as data:
                data.write(b"a\nb\x01xyz\x02abc\x03")
            status, out, err = run("dump", path, "--layout", "s:chars[3],n:u8")
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(out, 'record,s,n\n0,"a\nb",1\n1,xyz,2\n2,abc,3\n')
            for edited, want in ((out.replace("xyz,2", "xyz,7"), (0, b"a\nb\x01xyz\x07abc\x03", "")),
                                 (out.replace("abc,3", "abc,x"), (1, None, "line 5, column 'n': not an integer"))):
                with self.subTest(edited=edited):
                    target = os.path.join(directory, "copy.dat")
                    status, _, err = run("load", "-", "--layout", "s:chars[3],n:u8", "--template", path, "-o",
                                         target, stdin=edited)
                    self.assertEqual(status, want[0], err)
                    if want[1] is not None:
                        self.assertEqual(read(target), want[1])
                    self.assertIn(want[2], err)

    def test_without_a_template_uncovered_bytes_are_zero(self):
        with tempfile.TemporaryDirectory() as directory:
            rows = os.path.join(directory, "rows.csv")
            with open(rows, "w") as text:
                text.write("b,record,a\n-2,0,x\n")
            target = os.path.join(directory, "out.dat")
            status, _, err = run("load", rows, "--record-size", "8", "--column", "char@1:a", "--column", "i16@4:b",
                                 "-o", target)
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(read(target), b"\x00x\x00\x00\xfe\xff\x00\x00")

    def test_an_edited_csv_changes_exactly_the_edited_fields(self):
        with tempfile.TemporaryDirectory() as directory:
            path = mixed_file(directory)
            original = read(path)
            rows = list(csv.DictReader(io.StringIO(dump(path)[1])))
            rows[1]["name"] = "Pena"
            rows[2]["price"] = "0.1"
            rows[0]["big"] = "9223372036854775807"
            rows[3]["ok"] = "false"
            rows[3]["ratio"] = "-1e-300"
            edited = os.path.join(directory, "edited.csv")
            with open(edited, "w", newline="") as text:
                writer = csv.DictWriter(text, fieldnames=rows[0].keys())
                writer.writeheader()
                writer.writerows(rows)
            target = os.path.join(directory, "edited.dat")
            self.assertEqual(load(edited, target, "--template", path), (0, "", ""))
            want = bytearray(original)

            def put(number, name, data):
                start, end = field_span(name)
                self.assertEqual(len(data), end - start)
                want[number * SIZE + start:number * SIZE + end] = data

            put(1, "name", b"\x04Pena" + bytes(8))  # the old tail is not left behind
            put(2, "price", nearest(Fraction(1, 10)))
            put(0, "big", struct.pack("<q", (1 << 63) - 1))
            put(3, "ok", b"\x00")
            put(3, "ratio", struct.pack("<d", -1e-300))
            self.assertEqual(read(target), bytes(want))

    def test_cells_are_converted_exactly(self):
        cases = [
            ("real48", "1.5", nearest(Fraction(3, 2))),
            ("real48", "-0.1", nearest(Fraction(-1, 10))),
            ("real48", "1e-40", bytes(6)),
            ("f32", "0.1", struct.pack("<f", 0.1)),
            ("f64", "0.1", struct.pack("<d", 0.1)),
            ("f64", "-inf", struct.pack("<d", -math.inf)),
            ("f32", "inf", struct.pack("<f", math.inf)),
            ("f32", "3.4028235e38", struct.pack("<f", 3.4028234663852886e38)),
            ("f80", "-inf", bytes(7) + b"\x80\xff\xff"),
            ("f80", "-5", f80(-5.0)),
            ("i8", "-128", b"\x80"),
            ("u16", "65535", b"\xff\xff"),
            ("i64", "-9223372036854775808", struct.pack("<q", -(1 << 63))),
            ("bool", "true", b"\x01"),
            ("bool", "7", b"\x07"),
            ("char", "é", b"\x82"),
            ("string[3]", "ab", b"\x02ab\x00"),
            ("chars[3]", "ab", b"ab\x00"),
            # NUL and CR from their control pictures, as dump writes them, or as themselves.
            ("chars[3]", "a\u2400\u240d", b"a\x00\r"),
            ("chars[3]", '"a\x00\r"', b"a\x00\r"),
            ("string[4]", '"\u240d\n\x00"', b"\x03\r\n\x00\x00"),
            ("char", "\u2400", b"\x00"),
            ("hex[2]", "a0FF", b"\xa0\xff"),
        ]
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "out.dat")
            for type_, text, want in cases:
                with self.subTest(type=type_, text=text):
                    done = subprocess.run([TOOL, "load", "-", "--layout", "v:" + type_, "-o", target],
                                          input=f"v\n{text}\n".encode(), capture_output=True, timeout=60)
                    self.assertEqual((done.returncode, done.stderr), (0, b""))
                    self.assertEqual(read(target), want)

    def test_a_failed_load_leaves_its_target_untouched_and_nothing_beside_it(self):
        cases = [
            ("name\nab\nabcd\n", "string[3]", "line 3, column 'name': 4 bytes, longer than 3"),
            ("name\na\n\u20ac\n", "char", "line 3, column 'name': a character that the code page cannot encode"),
            ("name\n\u240a\n", "char", "line 2, column 'name': a character that the code page cannot encode"),
            # Bytes that are no UTF-8 at all are said to be so (surrogate escapes for the bytes).
            ("name\nab\nx\udcffy\n", "string[3]", "line 3, column 'name': bytes that are not UTF-8 (from byte 2 of "
             "the cell)"),
            ("name\n\udcc3\n", "char", "line 2, column 'name': bytes that are not UTF-8 (from byte 1 of the cell)"),
            ("name\n\u20ac\udce2\x82\n", "chars[4]", "line 2, column 'name': bytes that are not UTF-8 (from byte 4"),
            ("name\n1\n256\n", "u8", "line 3, column 'name': out of range 0 to 255"),
            ("name\n1\nx\n", "real48", "line 3, column 'name': not a decimal number"),
            ("name\n1\n1e39\n", "real48", "line 3, column 'name': too large for Real48"),
            ("name\n1\n1e39\n", "f32", "line 3, column 'name': out of range: too large for f32 (the largest finite "
                                     "value is about 3.4028235e+38; inf and -inf are written so)"),
            ("name\n1\n-1e400\n", "f64", "line 3, column 'name': out of range: too large for f64"),
            ("name\n1\n1e5000\n", "f80", "line 3, column 'name': out of range: too large for f80"),
            ("name\n1\nmaybe\n", "bool", "line 3, column 'name': not false, true or a number"),
            ("name\n1\n0x1\n", "f64", "line 3, column 'name': not a number"),
            ("name\n00FF\nABC\n", "hex[2]", "line 3, column 'name': expected 4 hexadecimal digits, got 3"),
            ("other\n1\n", "u8", "column 'name' is not in the header"),
            ("name,x\n1,2\n3\n", "u8", "line 3: 1 cells where the header has 2"),
            ('name\n1\n"2\n', "u8", "line 3: "),
        ]
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "target.dat")
            rows = os.path.join(directory, "rows.csv")
            for text, type_, message in cases:
                with self.subTest(text=text, type=type_):
                    with open(target, "wb") as data:
                        data.write(b"untouched")
                    with open(rows, "w", encoding="utf-8", errors="surrogateescape") as data:
                        data.write(text)
                    status, out, err = run("load", rows, "--layout", "name:" + type_, "-o", target)
                    self.assertEqual((status, out), (1, ""))
                    self.assertTrue(err.startswith(f"real48 load: '{rows}': "), err)
                    self.assertIn(message, err)
                    self.assertEqual(read(target), b"untouched")
                    self.assertEqual(sorted(os.listdir(directory)), ["rows.csv", "target.dat"])
            # A target that does not exist is not made.
            os.unlink(target)
            self.assertEqual(run("load", rows, "--layout", "name:u8", "-o", target)[0], 1)
            self.assertEqual(os.listdir(directory), ["rows.csv"])

    def test_a_load_stopped_by_a_signal_leaves_nothing_beside_its_target(self):
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "target.dat")
            with open(target, "wb") as data:
                data.write(b"untouched")
            # SIGKILL too: the new file has no name until it is whole.
            for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGKILL, signal.SIGKILL):
                with self.subTest(signal=stop):
                    process = subprocess.Popen([TOOL, "load", "-", "--layout", "v:u8", "-o", target],
                                               stdin=subprocess.PIPE, stderr=subprocess.PIPE)
                    process.stdin.write(b"v\n" + b"1\n" * 100000)
                    process.stdin.flush()
                    while not opened_in(process.pid, directory):  # its new file is made
                        time.sleep(0.01)
                    process.send_signal(stop)  # the input still open: it waits for more
                    self.assertEqual(process.wait(timeout=60), -stop)
                    process.stdin.close()
                    self.assertEqual(process.stderr.read(), b"")
                    self.assertEqual(read(target), b"untouched")
                    self.assertEqual(os.listdir(directory), ["target.dat"])

    def test_a_replaced_target_keeps_its_permissions(self):
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "target.dat")
            with open(target, "wb") as data:
                data.write(b"old")
            os.chmod(target, 0o640)
            status, _, err = run_bytes(["load", "-", "--layout", "v:u8", "-o", target], stdin=b"v\n65\n")
            self.assertEqual((status, err), (0, ""))
            self.assertEqual((read(target), os.stat(target).st_mode & 0o777), (b"A", 0o640))

    def test_usage_errors(self):
        cases = [
            (["load", "-", "--layout", "a:u8"], "load needs -o OUT"),
            (["load", "-", "-o", "x"], "load needs --layout"),
            (["load", "-", "--layout", "a:u8,a:u8", "-o", "x"], "two columns named 'a'"),
            (["load", "--layout", "a:u8", "-o", "x"], "load takes 1 argument, got 0"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                status, out, err = run(*arguments, stdin="")
                self.assertEqual((status, out), (2, ""))
                self.assertIn(message, err)


# Three records whose last two bytes no column covers: a row that edits the
# wrong record carries that record's hidden bytes into it.
HIDDEN = b"\x01\x00AA" + b"\x02\x00BB" + b"\x03\x00CC"
HIDDEN_COLUMNS = ["--record-size", "4", "--column", "u16@0:id"]


def load_rows(directory, text, *options, template=HIDDEN, target_bytes=b"untouched"):
    """Loads the rows text against a template of the given bytes into a target
    that holds target_bytes; the status, error and the target's bytes."""
    original = os.path.join(directory, "original.dat")
    with open(original, "wb") as data:
        data.write(template)
    target = os.path.join(directory, "target.dat")
    with open(target, "wb") as data:
        data.write(target_bytes)
    done = subprocess.run([TOOL, "load", "-", *HIDDEN_COLUMNS, "--template", original, "-o", target, *options],
                          input=text.encode(), capture_output=True, timeout=60)
    return done.returncode, done.stderr.decode(), read(target)


class RowsByRecordNumber(unittest.TestCase):
    def test_a_template_cut_short_during_the_load_fails_the_load(self):
        # A batch reads the template's records that its rows edit when the
        # rows come. The template's lock holds off loads only: one that
        # another writer cuts short meanwhile is named, and OUT is not made.
        with tempfile.TemporaryDirectory() as directory:
            original = os.path.join(directory, "original.dat")
            target = os.path.join(directory, "out.dat")
            with open(original, "wb") as data:
                data.write(bytes(2 * 100000))  # a record's window holds them all: the cut is after it is read
            process = subprocess.Popen([TOOL, "load", "-", "--layout", "id:u16", "--template", original,
                                        "--keep-other-records", "-o", target],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            process.stdin.write(b"record,id\n0,1\n")
            process.stdin.flush()
            # Once the first rows are read from the pipe the template is open and its size known.
            deadline = time.monotonic() + 60
            unread = bytearray(4)
            while fcntl.ioctl(process.stdin.fileno(), termios.FIONREAD, unread) == 0 and any(unread):
                self.assertLess(time.monotonic(), deadline, "the load never read its rows")
                time.sleep(0.001)
            os.truncate(original, 2 * 50000)
            out, err = process.communicate(b"99999,2\n", timeout=60)
            self.assertEqual((process.returncode, out, err.decode()),
                             (1, b"", f"real48 load: cannot read '{original}': it is shorter now\n"))
            self.assertFalse(os.path.exists(target))

    def test_rows_find_their_records_or_are_refused(self):
        keep, drop, order = "--keep-other-records", "--drop-other-records", "--rows-in-record-order"
        json = ["--format", "jsonl"]
        refused = b"untouched"
        cases = [
            # rows, options, status, the target's bytes after, a part of the message
            ("record,id\n2,3\n1,2\n0,1\n", [], 0, HIDDEN, ""),
            ("id,record\n1,0\n3,2\n2,1\n", [], 0, HIDDEN, ""),
            ('{"id":3,"record":2}\n{"record":"0","id":1}\n{"id":7,"record":1}\n', json, 0,
             b"\x01\x00AA\x07\x00BB\x03\x00CC", ""),
            ("record,id\n2,9\n", [keep], 0, b"\x01\x00AA\x02\x00BB\x09\x00CC", ""),
            ("record,id\n2,9\n0,8\n", [keep], 0, b"\x08\x00AA\x02\x00BB\x09\x00CC", ""),
            ("record,id\n0,1\n2,3\n", [drop], 0, b"\x01\x00AA\x03\x00CC", ""),
            ("id\n1\n2\n", [drop, order], 0, b"\x01\x00AA\x02\x00BB", ""),  # a head of the rows
            ("id\n", [keep, order], 0, HIDDEN, ""),
            ("", [keep] + json, 0, HIDDEN, ""),
            ("", [drop] + json, 0, b"", ""),
            ("id\n1\n2\n3\n", [order], 0, HIDDEN, ""),  # no record column: rows in order
            ('{"id":1}\n{"id":2}\n{"id":3}\n', [order] + json, 0, HIDDEN, ""),
            ("record,id\n0,1\n2,3\n", [], 1, refused,
             "2 rows for the 3 records of '{original}': give a row for every record, or --keep-other-records"),
            ("id\n1\n2\n", [order], 1, refused, "2 rows for the 3 records"),
            ("id\n", [order], 1, refused, "0 rows for the 3 records"),
            ("", json, 1, refused, "0 rows for the 3 records"),
            ("id\n1\n2\n3\n4\n", [order], 1, refused, "line 5: more rows than the 3 records of"),
            ("id\n1\n2\n3\n4\n", [keep, order], 1, refused, "line 5: more rows than the 3 records of"),
            ("record,id\n0,1\n3,2\n", [keep], 1, refused,
             "line 3, column 'record': record 3 is not in '{original}', whose records are 0 to 2"),
            ("record,id\n-1,1\n", [keep], 1, refused, "line 2, column 'record': not a record number"),
            ("record,id\nx,1\n", [keep], 1, refused, "line 2, column 'record': not a record number"),
            ("record,id\n1,1\n0,1\n1,2\n", [keep], 1, refused, "line 4, column 'record': record 1 given twice"),
            ('{"record":0,"id":1}\n{"id":2}\n', [keep] + json, 1, refused,
             "line 2, column 'record': missing, where the first row has one"),
            ("record,id\n1,1\n0,1\n", [drop], 1, refused,
             "record 0 after record 1: with --drop-other-records the rows come in record order"),
            ('{"record":1,"id":1}\n{"record":0,"id":1}\n', [drop] + json, 1, refused,
             "line 2, column 'record': record 0 after record 1: with --drop-other-records"),
            ("record,id\n0,1\n2,1\n1,1\n", [drop], 1, refused, "line 4, column 'record': record 1 after record 2"),
            # Without a record column the rows would edit records 0, 1, 2 in
            # their order: only when an option says that they are those.
            ("id\n1\n2\n3\n", [], 1, refused, "the header has no record column, which names the record each row "
             "edits: add it, or give --rows-in-record-order where the rows are the template's records 0, 1, 2"),
            ("id\n3\n", [keep], 1, refused, "the header has no record column"),
            ("id\n1\n", [drop], 1, refused, "the header has no record column"),
            ("id\n", [keep], 1, refused, "the header has no record column"),
            ('{"id":1}\n{"id":2}\n{"id":3}\n', json, 1, refused, "line 1: no record column, which names the record"),
            ('{"id":3}\n', [keep] + json, 1, refused, "line 1: no record column"),
            # A record column misspelt is refused, not ignored.
            ("Record,id\n2,3\n1,2\n0,1\n", [], 1, refused,
             "the name 'Record' is 'record' but for case or blanks: name the record column 'record'"),
            (" record,id\n0,1\n", [keep, order], 1, refused, "the name ' record' is 'record' but for case or blanks"),
            ("record ,id\n0,1\n", [keep], 1, refused, "the name 'record ' is 'record' but for case or blanks"),
            ("record,RECORD,id\n0,0,1\n", [keep], 1, refused, "the name 'RECORD' is 'record' but"),
            ("id,\tReCoRd\t\n1,0\n", [keep], 1, refused, "is 'record' but for case or blanks"),
            ('{"Record":2,"id":3}\n', [keep] + json, 1, refused,
             "line 1: the name 'Record' is 'record' but for case or blanks"),
            ('{"record":0,"id":3}\n{"record":1,"id":1," record":1}\n', [keep] + json, 1, refused,
             "line 2: the name ' record' is 'record' but for case or blanks"),
            # Names that are not it: other words, and "record" inside a longer one.
            ("record,id,records,a record,recorded\n0,1,x,y,z\n", [keep], 0, b"\x01\x00AA\x02\x00BB\x03\x00CC", ""),
        ]
        with tempfile.TemporaryDirectory() as directory:
            for text, options, status, after, message in cases:
                with self.subTest(rows=text, options=options):
                    got, err, target = load_rows(directory, text, *options)
                    self.assertEqual((got, target), (status, after), err)
                    self.assertIn(message.format(original=os.path.join(directory, "original.dat")), err)
                    self.assertEqual(sorted(os.listdir(directory)), ["original.dat", "target.dat"])

    def test_a_column_named_as_a_misspelt_record_is_a_column(self):
        # "Record" as the name of a column of the layout is that column.
        with tempfile.TemporaryDirectory() as directory:
            original = os.path.join(directory, "original.dat")
            with open(original, "wb") as data:
                data.write(b"\x05\x06")
            for form, rows in (("csv", "record,Record\n1,7\n0,8\n"),
                               ("jsonl", '{"record":1,"Record":7}\n{"Record":8,"record":0}\n')):
                with self.subTest(form=form):
                    target = os.path.join(directory, "target.dat")
                    status, _, err = run("load", "-", "--layout", "Record:u8", "--format", form, "--template",
                                         original, "-o", target, stdin=rows)
                    self.assertEqual((status, err), (0, ""))
                    self.assertEqual(read(target), b"\x08\x07")

    def test_rows_in_runs_keep_the_template_records_after_them(self):
        # A template larger than what the tool reads of it at a time; rows
        # for its first records in order, taken a batch at a time, then two
        # rows further on: the records between come from the template, at
        # their own places. Rows from record 1 on make the tool copy record 0
        # first, so that the run begins with template bytes already read.
        template = b"".join(struct.pack("<H2B", i, i % 251, i * 7 % 256) for i in range(40000))
        with tempfile.TemporaryDirectory() as directory:
            original = os.path.join(directory, "original.dat")
            with open(original, "wb") as data:
                data.write(template)
            target = os.path.join(directory, "target.dat")
            for first, batch, jobs in itertools.product((0, 1), (None, "4096"), ("1", "3")):
                edits = {i: (i + 1) % 65536 for i in range(first, 30000)} | {35000: 9, 36000: 8}
                rows = "record,id\n" + "".join(f"{n},{value}\n" for n, value in edits.items())
                expected = bytearray(template)
                for n, value in edits.items():
                    expected[4 * n:4 * n + 2] = struct.pack("<H", value)
                with self.subTest(first=first, batch=batch, jobs=jobs):
                    env = dict(os.environ)
                    if batch:
                        env["REAL48_LOAD_BATCH"] = batch
                    done = subprocess.run([TOOL, "load", "-", *HIDDEN_COLUMNS, "--template", original, "-o",
                                           target, "--keep-other-records", "--jobs", jobs],
                                          input=rows.encode(), capture_output=True, timeout=60, env=env)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(read(target), bytes(expected))

    def test_rows_out_of_order_each_edit_their_own_record(self):
        # Orders whose first and last numbers span as many records as there
        # are rows, as a run in order would.
        template = b"".join(struct.pack("<H2s", n, b"AB") for n in range(4))
        expected = b"".join(struct.pack("<H2s", 100 + n, b"AB") for n in range(4))
        with tempfile.TemporaryDirectory() as directory:
            for order in ((0, 2, 1, 3), (3, 1, 2, 0), (1, 0, 3, 2), (0, 1, 3, 2), (2, 0, 1, 3)):
                with self.subTest(order=order):
                    rows = "record,id\n" + "".join(f"{n},{100 + n}\n" for n in order)
                    status, err, target = load_rows(directory, rows, template=template)
                    self.assertEqual((status, err), (0, ""))
                    self.assertEqual(target, expected)

    def test_a_sorted_dump_loads_back_as_the_file(self):
        with tempfile.TemporaryDirectory() as directory:
            path = mixed_file(directory, header=b"HEAD\x00\xff")
            for form in ("csv", "jsonl"):
                with self.subTest(form=form):
                    out = dump(path, "--skip", "6", "--format", form)[1]
                    lines = out.splitlines(keepends=True)
                    header = lines[:1] if form == "csv" else []
                    rows = "".join(header + sorted(lines[len(header):], reverse=True))
                    self.assertNotEqual(rows, out)
                    copy = os.path.join(directory, "copy.dat")
                    self.assertEqual(load("-", copy, "--skip", "6", "--template", path, "--format", form,
                                          stdin=rows), (0, "", ""))
                    self.assertEqual(read(copy), read(path))

    def test_other_records_options_need_a_template_and_no_rows_without_one_is_refused(self):
        for options in (["--keep-other-records"], ["--drop-other-records"],
                        ["--keep-other-records", "--drop-other-records", "--template", "x"]):
            with self.subTest(options=options):
                status, out, err = run("load", "-", "--layout", "a:u8", "-o", "x", *options, stdin="a\n")
                self.assertEqual((status, out), (2, ""))
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "target.dat")
            status, _, err = run("load", "-", "--layout", "a:u8", "-o", target, stdin="a\n")
            self.assertEqual(status, 1)
            self.assertIn("standard input has no rows: nothing to load", err)
            self.assertEqual(os.listdir(directory), [])

    def test_rows_out_of_order_into_a_pipe_are_refused(self):
        with tempfile.TemporaryDirectory() as directory:
            original = os.path.join(directory, "original.dat")
            with open(original, "wb") as data:
                data.write(HIDDEN)
            status, out, err = run_bytes(["load", "-", *HIDDEN_COLUMNS, "--template", original, "-o", "-"],
                                         stdin=b"record,id\n0,1\n1,2\n2,3\n")
            self.assertEqual((status, out, err), (0, HIDDEN, ""))
            status, out, err = run_bytes(["load", "-", *HIDDEN_COLUMNS, "--template", original, "-o", "-"],
                                         stdin=b"record,id\n2,3\n1,2\n0,1\n")
            self.assertEqual(status, 1)
            self.assertIn("rows out of record order are written only into a regular file", err)


class UndecodableFields(unittest.TestCase):
    def test_an_empty_cell_or_null_keeps_a_field_that_did_not_decode(self):
        # Record 1's string claims 9 bytes of 3; record 2's chars are no UTF-8.
        template = b"\x02ab\x00ok" + b"\x09abcxy" + b"\x01z\x00\x00\xff\xfe"
        layout = ["--layout", "s:string[3],t:chars[2]", "--encoding", "utf-8"]
        with tempfile.TemporaryDirectory() as directory:
            original = os.path.join(directory, "original.dat")
            with open(original, "wb") as data:
                data.write(template)
            target = os.path.join(directory, "target.dat")
            for form in ("csv", "jsonl"):
                with self.subTest(form=form):
                    status, out, _ = run("dump", original, *layout, "--format", form)
                    self.assertEqual(status, 1)  # two cells that do not decode, reported
                    edited = out.replace("ab", "AB")  # another cell edited
                    status, _, err = run("load", "-", *layout, "--format", form, "--template", original,
                                         "-o", target, stdin=edited)
                    self.assertEqual((status, err), (0, ""))
                    self.assertEqual(read(target), template.replace(b"ab", b"AB", 1))
            # A null where the original has a value is refused; an empty CSV cell there is an empty text.
            status, _, err = run("load", "-", *layout, "--format", "jsonl", "--template", original, "-o", target,
                                 "--rows-in-record-order", stdin='{"s":null,"t":"ok"}\n{"s":"","t":"xy"}\n{"s":"z","t":null}\n')
            self.assertEqual(status, 1)
            self.assertIn("line 1, column 's': null, where the template's field has a value", err)
            status, _, err = run("load", "-", *layout, "--template", original, "-o", target,
                                 "--rows-in-record-order", stdin="s,t\n,ok\n,xy\nz,\n")
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(read(target), b"\x00\x00\x00\x00ok" + template[6:])


# Packed dates and times and a set, in flat columns: when (date and time in
# one word pair), day, clock, and flags, members 1 to 29 in four bytes.
KINDS_LAYOUT = "when:fatdatetime,day:fatdate,clock:fattime,flags:set[1..29]"


def packed_date(year, month, day):
    return (year - 1980) << 9 | month << 5 | day


def packed_time(hour, minute, second):
    return hour << 11 | minute << 5 | second // 2


def date_text(word):
    """The ISO text of a packed date, None where it is no day (datetime says)."""
    try:
        return datetime.date(1980 + (word >> 9), (word >> 5) & 0xF, word & 0x1F).isoformat()
    except ValueError:
        return None


def time_text(word):
    try:
        return datetime.time(word >> 11, (word >> 5) & 0x3F, 2 * (word & 0x1F)).isoformat()
    except ValueError:
        return None


def members(bits):
    return [m for m in range(1, 30) if bits >> m & 1]


class PackedDatesAndSets(unittest.TestCase):
    # Each record: the date-time's date and time words, the date, the time, the set's bits.
    RECORDS = [
        (packed_date(1990, 1, 7), packed_time(13, 45, 8), packed_date(1980, 1, 1), packed_time(0, 0, 0), 0),
        (packed_date(2107, 12, 31), packed_time(23, 59, 58), packed_date(2000, 2, 29), packed_time(12, 30, 2),
         0b11 | 1 << 29 | 1 << 30 | 1 << 31),  # bits 0, 30 and 31 are no members
        (packed_date(1990, 13, 1), packed_time(24, 0, 0), packed_date(2100, 2, 29), 0x1F, 0xFFFFFFFF),
        (packed_date(1983, 2, 28), 0xFFFF, 0, packed_time(23, 59, 58), 1 << 5 | 1 << 17),
    ]

    @staticmethod
    def file_bytes(records):
        return b"".join(struct.pack("<HHHHI", time, date, day, clock, bits)
                        for date, time, day, clock, bits in records)

    def expected_rows(self):
        rows, faults = [], []
        for number, (date, time, day, clock, bits) in enumerate(self.RECORDS):
            when = date_text(date) and time_text(time) and date_text(date) + "T" + time_text(time)
            cells = {"when": when, "day": date_text(day), "clock": time_text(clock)}
            faults += [(number, name) for name, cell in cells.items() if cell is None]
            rows.append({"record": number, **cells, "flags": members(bits)})
        return rows, faults

    def test_dump_writes_iso_text_and_members_and_reports_what_is_no_date(self):
        rows, faults = self.expected_rows()
        self.assertEqual(len(faults), 5)  # the table holds some of each kind
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "kinds.dat")
            with open(path, "wb") as data:
                data.write(self.file_bytes(self.RECORDS))
            status, out, err = run("dump", path, "--layout", KINDS_LAYOUT)
            self.assertEqual(status, 1)
            for number, name in faults:
                self.assertIn(f"record {number}, column '{name}': ", err)
            self.assertEqual(len(err.splitlines()), len(faults))
            expected = [["record", "when", "day", "clock", "flags"]] + [
                [str(row["record"]), row["when"] or "", row["day"] or "", row["clock"] or "",
                 " ".join(map(str, row["flags"]))] for row in rows]
            self.assertEqual(list(csv.reader(io.StringIO(out))), expected)
            status, out, _ = run("dump", path, "--layout", KINDS_LAYOUT, "--format", "jsonl")
            self.assertEqual(status, 1)
            self.assertEqual([json.loads(line) for line in out.splitlines()], rows)
            self.assertIn('"when":"1990-01-07T13:45:08","day":"1980-01-01","clock":"00:00:00","flags":[]', out)

    def test_load_with_a_template_gives_every_byte_back_and_an_edit_changes_its_own(self):
        template = self.file_bytes(self.RECORDS)
        with tempfile.TemporaryDirectory() as directory:
            original = os.path.join(directory, "kinds.dat")
            with open(original, "wb") as data:
                data.write(template)
            target = os.path.join(directory, "target.dat")
            for form, jobs in itertools.product(("csv", "jsonl"), ("1", "7")):
                with self.subTest(form=form, jobs=jobs):
                    _, out, _ = run("dump", original, "--layout", KINDS_LAYOUT, "--format", form)
                    options = ["--layout", KINDS_LAYOUT, "--format", form, "--template", original, "-o", target,
                               "--jobs", jobs]
                    status, _, err = run("load", "-", *options, stdin=out)
                    self.assertEqual((status, err), (0, ""))
                    self.assertEqual(read(target), template)
                    # Record 1's date and set edited: member 2 out, 7 in; bits 0, 30, 31 stay.
                    edited = out.replace("2000-02-29", "2004-02-29")
                    edited = edited.replace("1 29", "1 7 29") if form == "csv" else edited.replace(
                        '"flags":[1,29]', '"flags":["29", 7, 1]')
                    status, _, err = run("load", "-", *options, stdin=edited)
                    self.assertEqual((status, err), (0, ""))
                    records = list(self.RECORDS)
                    date, time, _, clock, bits = records[1]
                    records[1] = (date, time, packed_date(2004, 2, 29), clock, bits & ~0b100 | 1 << 7)
                    self.assertEqual(read(target), self.file_bytes(records))

    def test_load_refuses_what_a_packed_field_cannot_hold(self):
        cases = [
            ("when,day,clock,flags\n1990-01-07T13:45:08,1990-01-07,13:45:07,\n",
             "column 'clock': second 7 is odd: a packed time holds even seconds only"),
            ("when,day,clock,flags\n1990-01-07T13:45:08,1979-12-31,13:45:08,\n",
             "column 'day': year 1979 outside 1980 to 2107, the years a packed date holds"),
            ("when,day,clock,flags\n1990-01-07 13:45:08,1990-01-07,13:45:08,\n",
             "column 'when': not a date and time YYYY-MM-DDTHH:MM:SS"),
            ("when,day,clock,flags\n1990-01-07T13:45:08,1990-01-07,13:45:08,1 30\n",
             "column 'flags': member 30 is not one of set[1..29]"),
        ]
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "target.dat")
            for rows, message in cases:
                with self.subTest(rows=rows):
                    status, _, err = run("load", "-", "--layout", KINDS_LAYOUT, "-o", target, stdin=rows)
                    self.assertEqual(status, 1)
                    self.assertIn("line 2, " + message, err)
            # Without a template: the set's other bits are zero.
            status, _, err = run("load", "-", "--layout", KINDS_LAYOUT, "-o", target,
                                 stdin="when,day,clock,flags\n1990-01-07T13:45:08,1990-01-07,13:45:08,29 1\n")
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(read(target), struct.pack("<HHHHI", packed_time(13, 45, 8), packed_date(1990, 1, 7),
                                                       packed_date(1990, 1, 7), packed_time(13, 45, 8),
                                                       1 << 1 | 1 << 29))
            # A JSON date is a string, not a number; a set's array or its text.
            status, _, err = run("load", "-", "--layout", "day:fatdate", "--format", "jsonl", "-o", target,
                                 stdin='{"day":19900107}\n')
            self.assertEqual(status, 1)
            self.assertIn("column 'day': a number, for a column of fatdate", err)


class Enumerations(unittest.TestCase):
    # A signed enumeration with a negative value, and a set of another.
    LAYOUT = ("enum Level: i8; low = -1; zero = 0; high = 3; end; enum Day: u8; mon; tue; wed; end; "
              "level: Level; other: Level; marks: set of Day")
    # level, other, marks: bit 3 of marks is no day.
    RECORDS = [b"\xff\x03\x09", b"\x80\x00\x06", b"\x7f\x02\x00"]
    ROWS = [{"record": 0, "level": "low", "other": "high", "marks": ["mon"]},
            {"record": 1, "level": -128, "other": "zero", "marks": ["tue", "wed"]},
            {"record": 2, "level": 127, "other": 2, "marks": []}]

    def test_names_or_numbers_written_and_read_back(self):
        template = b"".join(self.RECORDS)
        with tempfile.TemporaryDirectory() as directory:
            original = os.path.join(directory, "levels.dat")
            with open(original, "wb") as data:
                data.write(template)
            status, out, err = run("dump", original, "--layout-text", self.LAYOUT)
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(out, "record,level,other,marks\n0,low,high,mon\n1,-128,zero,tue wed\n2,127,2,\n")
            status, out, _ = run("dump", original, "--layout-text", self.LAYOUT, "--format", "jsonl")
            self.assertEqual([json.loads(line) for line in out.splitlines()], self.ROWS)
            target = os.path.join(directory, "target.dat")
            for form in ("csv", "jsonl"):
                with self.subTest(form=form):
                    _, out, _ = run("dump", original, "--layout-text", self.LAYOUT, "--format", form)
                    options = ["--layout-text", self.LAYOUT, "--format", form, "--template", original, "-o", target]
                    status, _, err = run("load", "-", *options, stdin=out)
                    self.assertEqual((status, err), (0, ""))
                    self.assertEqual(read(target), template)
            # By name or by number, a day by its number too; the set's bit 3 stays.
            rows = "record,level,other,marks\n0,3,low,wed 0\n1,high,-1,\n2,zero,127,\"[\"\"tue\"\"]\"\n"
            status, _, err = run("load", "-", "--layout-text", self.LAYOUT, "--template", original, "-o", target,
                                 stdin=rows)
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(read(target), b"\x03\xff\x0d" + b"\x03\xff\x00" + b"\x00\x7f\x02")
            for rows, message in [("level,other,marks\nLow,0,\n", "column 'level': neither a name of Level nor its number"),
                                  ("level,other,marks\n128,0,\n", "column 'level': neither a name of Level nor its number: out of range -128 to 127"),
                                  ("level,other,marks\n0,0,thu\n", "column 'marks': no member named 'thu'")]:
                status, _, err = run("load", "-", "--layout-text", self.LAYOUT, "-o", target, stdin=rows)
                self.assertEqual(status, 1)
                self.assertIn("line 2, " + message, err)


class Target(unittest.TestCase):
    """OUT replaced as a careful editor replaces a file."""

    def load_into(self, target, *options, rows="v\n65\n66\n", tool=TOOL, **popen):
        done = subprocess.run([tool, "load", "-", "--layout", "v:u8", "-o", target, *options], input=rows.encode(),
                              capture_output=True, timeout=60, **popen)
        return done.returncode, done.stdout, done.stderr.decode()

    def test_links_fifos_devices_and_folders(self):
        with tempfile.TemporaryDirectory() as directory:
            folder = os.path.join(directory, "data")
            os.mkdir(folder)
            real = os.path.join(folder, "real.dat")
            with open(real, "wb") as data:
                data.write(b"old")
            link = os.path.join(directory, "link.dat")
            os.symlink("data/real.dat", link)
            self.assertEqual(self.load_into(link), (0, b"", ""))
            self.assertEqual((os.readlink(link), read(real)), ("data/real.dat", b"AB"))
            dangling = os.path.join(directory, "dangling.dat")
            os.symlink("data/new.dat", dangling)
            self.assertEqual(self.load_into(dangling)[0], 0)
            self.assertEqual((os.readlink(dangling), read(os.path.join(folder, "new.dat"))), ("data/new.dat", b"AB"))
            self.assertEqual(self.load_into("-"), (0, b"AB", ""))
            for refused, kind in ((folder, "a directory"),):
                with self.subTest(target=refused):
                    status, out, err = self.load_into(refused)
                    self.assertEqual((status, out), (1, b""))
                    self.assertIn(f"cannot replace '{refused}': it is {kind}, not a regular file (-o - writes", err)
            fifo = os.path.join(directory, "pipe")
            os.mkfifo(fifo)
            reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
            self.addCleanup(reader.kill)  # the FIFO's reader never outlives the test
            self.assertEqual(self.load_into(fifo), (0, b"", ""))
            self.assertEqual(reader.communicate(timeout=30)[0], b"AB")
            self.assertTrue(os.path.exists(fifo) and not os.path.isfile(fifo))
            self.assertEqual(sorted(os.listdir(directory)), ["dangling.dat", "data", "link.dat", "pipe"])
            self.assertEqual(sorted(os.listdir(folder)), ["new.dat", "real.dat"])

    def test_hard_links_are_split_only_when_asked(self):
        with tempfile.TemporaryDirectory() as directory:
            first = os.path.join(directory, "first.dat")
            second = os.path.join(directory, "second.dat")
            with open(first, "wb") as data:
                data.write(b"old")
            os.link(first, second)
            status, _, err = self.load_into(second)
            self.assertEqual(status, 1)
            self.assertIn(f"'{second}' has 2 hard links: replacing it would leave the other names with the old "
                          "records; give --break-hard-links", err)
            self.assertEqual((read(first), read(second)), (b"old", b"old"))
            self.assertEqual(self.load_into(second, "--break-hard-links"), (0, b"", ""))
            self.assertEqual((read(first), read(second)), (b"old", b"AB"))

    def test_a_users_own_file_keeps_its_mode(self):
        # What any user may keep, root or not: the mode of their own file,
        # set-ID bits included.
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "target.dat")
            for mode in (0o640, 0o6750):
                with self.subTest(mode=oct(mode)):
                    with open(target, "wb") as data:
                        data.write(b"old")
                    os.chmod(target, mode)
                    self.assertEqual(self.load_into(target), (0, b"", ""))
                    status = os.stat(target)
                    self.assertEqual((status.st_uid, status.st_gid, status.st_mode & 0o7777),
                                     (os.geteuid(), os.getegid(), mode))
                    self.assertEqual(read(target), b"AB")

    # Files of other owners: only root can make them. Run by anyone else,
    # this one case says so among the results (CI runs the tests as root).
    @unittest.skipUnless(os.geteuid() == 0, "only root can give files to another owner: run the tests as root")
    def test_owner_group_and_mode_are_kept_where_the_caller_may(self):
        nobody, nogroup = NOBODY, NOGROUP
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "target.dat")
            with open(target, "wb") as data:
                data.write(b"old")
            # Root keeps another user's file theirs, set-ID bits and all.
            os.chown(target, nobody, nogroup)
            os.chmod(target, 0o6755)
            self.assertEqual(self.load_into(target), (0, b"", ""))
            status = os.stat(target)
            self.assertEqual((status.st_uid, status.st_gid, status.st_mode & 0o7777), (nobody, nogroup, 0o6755))
            # A member of the group edits root's shared file: the group stays,
            # the owner cannot, and so the set-ID bits go.
            os.chown(directory, 0, nogroup)
            os.chmod(directory, 0o775)
            tool = tool_for_nobody(self)
            os.chown(target, 0, nogroup)
            os.chmod(target, 0o6775)
            self.assertEqual(self.load_into(target, "--replace-protected", tool=tool, preexec_fn=as_nobody),
                             (0, b"", ""))
            status = os.stat(target)
            self.assertEqual((status.st_uid, status.st_gid, status.st_mode & 0o7777), (nobody, nogroup, 0o775))
            self.assertEqual(read(target), b"AB")
            # Its owner edits a set-ID file of their own: it stays one.
            os.chmod(target, 0o6775)
            self.assertEqual(self.load_into(target, rows="v\n67\n", tool=tool, preexec_fn=as_nobody), (0, b"", ""))
            status = os.stat(target)
            self.assertEqual((status.st_uid, status.st_gid, status.st_mode & 0o7777), (nobody, nogroup, 0o6775))
            self.assertEqual(read(target), b"C")

    def test_the_new_file_is_synced_before_its_rename_and_the_folder_after(self):
        if subprocess.run(["which", "strace"], capture_output=True).returncode != 0:
            self.fail("strace is missing: install the Debian package strace")
        with tempfile.TemporaryDirectory() as directory:
            for exists in (False, True):
                with self.subTest(exists=exists):
                    target = os.path.join(directory, "target.dat")
                    if exists:
                        with open(target, "wb") as data:
                            data.write(b"old")
                    done = subprocess.run(["strace", "-e", "trace=openat,fsync,linkat,rename,renameat,renameat2",
                                           TOOL, "load", "-", "--layout", "v:u8", "-o", target],
                                          input=b"v\n65\n", capture_output=True, timeout=60,
                                          env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))  # none under ptrace
                    self.assertEqual(done.returncode, 0)
                    calls = [line for line in done.stderr.decode().splitlines()
                             if re.match(r"(fsync|linkat|rename)", line)]
                    self.assertEqual([re.match(r"\w+", c).group(0) for c in calls],
                                     ["fsync", "linkat", "rename", "fsync"] if exists else ["fsync", "linkat", "fsync"],
                                     calls)
                    self.assertIn(target, calls[-2])
                    self.assertEqual(read(target), b"A")
                    self.assertEqual(os.listdir(directory), ["target.dat"])

    def test_without_unnamed_files_the_temporary_name_is_the_manuals(self):
        shim = os.path.join(os.environ["PROGRAMS_BIN"], "real48_no_tmpfile.so")
        environment = dict(os.environ, LD_PRELOAD=shim, ASAN_OPTIONS="verify_asan_link_order=0")
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "target.dat")
            with open(target, "wb") as data:
                data.write(b"untouched")
            self.assertEqual(self.load_into(target, env=environment), (0, b"", ""))
            self.assertEqual((os.listdir(directory), read(target)), (["target.dat"], b"AB"))
            # A stop removes the named file; only SIGKILL leaves it, named as the manual says.
            for stop, left in ((signal.SIGTERM, 0), (signal.SIGINT, 0), (signal.SIGKILL, 1)):
                with self.subTest(signal=stop):
                    process = subprocess.Popen([TOOL, "load", "-", "--layout", "v:u8", "-o", target],
                                               stdin=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)
                    process.stdin.write(b"v\n1\n")
                    process.stdin.flush()
                    while len(os.listdir(directory)) < 2:
                        time.sleep(0.01)
                    named = [name for name in os.listdir(directory) if name != "target.dat"]
                    self.assertRegex(named[0], r"^\.target\.dat\.[A-Za-z0-9]{6}$")
                    process.send_signal(stop)
                    self.assertEqual(process.wait(timeout=60), -stop)
                    process.stdin.close()
                    process.stderr.close()
                    self.assertEqual(len(os.listdir(directory)), 1 + left)
                    self.assertEqual(read(target), b"AB")
                    for name in named:
                        if os.path.exists(os.path.join(directory, name)):
                            os.unlink(os.path.join(directory, name))

    def test_a_full_disk_names_load_the_target_and_that_it_was_kept(self):
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "target.dat")
            with open(target, "wb") as data:
                data.write(b"untouched")
            def small_files():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))
            status, _, err = self.load_into(target, rows="v\n" + "1\n" * 5000, preexec_fn=small_files)
            self.assertEqual((status, err), (1, f"real48 load: cannot write '{target}': File too large; '{target}' "
                                                "is kept as it was\n"))
            self.assertEqual((os.listdir(directory), read(target)), (["target.dat"], b"untouched"))


class Signals(unittest.TestCase):
    def test_a_signal_ignored_at_start_stays_ignored(self):
        for ignored, then in ((signal.SIGHUP, signal.SIGTERM), (signal.SIGINT, signal.SIGHUP),
                              (signal.SIGTERM, signal.SIGINT)):
            with self.subTest(ignored=ignored):
                process = subprocess.Popen([TOOL, "dump", "/dev/zero", "--record-size", "6", "--field", "0"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                           preexec_fn=lambda: signal.signal(ignored, signal.SIG_IGN))
                time.sleep(0.2)
                process.send_signal(ignored)
                time.sleep(0.3)
                self.assertIsNone(process.poll(), "an ignored signal stopped the dump")
                process.send_signal(then)
                self.assertEqual(process.wait(timeout=30), -then)
                process.stderr.close()
        # A load as nohup runs it: the hang-up passes it by and its rows all load.
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "target.dat")
            process = subprocess.Popen([TOOL, "load", "-", "--layout", "v:u8", "-o", target], stdin=subprocess.PIPE,
                                       preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
            process.stdin.write(b"v\n1\n")
            process.stdin.flush()
            while not opened_in(process.pid, directory):
                time.sleep(0.01)
            process.send_signal(signal.SIGHUP)
            time.sleep(0.2)
            process.stdin.write(b"2\n")
            process.stdin.close()
            self.assertEqual(process.wait(timeout=30), 0)
            self.assertEqual(read(target), b"\x01\x02")

    def test_a_stop_ends_a_write_that_no_reader_takes(self):
        for stop in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            for blocking in (True, False):
                with self.subTest(signal=stop, blocking=blocking):
                    reading, writing = os.pipe()
                    os.set_blocking(writing, blocking)
                    process = subprocess.Popen([TOOL, "dump", "/dev/zero", "--record-size", "6", "--field", "0"],
                                               stdout=writing, stderr=subprocess.PIPE)
                    os.close(writing)
                    time.sleep(0.3)  # the pipe is full: the tool waits on its reader
                    started = time.monotonic()
                    process.send_signal(stop)
                    self.assertEqual(process.wait(timeout=30), -stop)
                    self.assertLess(time.monotonic() - started, 1.5)
                    self.assertEqual(process.stderr.read(), b"")
                    process.stderr.close()
                    os.close(reading)


class JsonForOtherTools(unittest.TestCase):
    def test_values_a_double_cannot_hold_are_strings_that_load_back(self):
        wide = [f80(1.5), bytes([1, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F]),  # 1 + 2^-63: no double
                bytes(7) + b"\x80\xff\x7f",  # 2^16384 - ...: beyond a double
                bytes(7) + b"\x80\x01\x00"]  # far below a double's smallest
        integers = [1 << 53, (1 << 53) + 1, -(1 << 53) - 1, (1 << 63) - 1]
        data = b"".join(w + struct.pack("<q", i) for w, i in zip(wide, integers))
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "wide.dat")
            with open(path, "wb") as out:
                out.write(data)
            status, out, err = run("dump", path, "--layout", "w:f80,n:i64", "--format", "jsonl")
            self.assertEqual((status, err), (0, ""))
            objects = [json.loads(line) for line in out.splitlines()]
            self.assertEqual([type(o["w"]) for o in objects], [float, str, str, str])
            self.assertEqual([o["n"] for o in objects], [1 << 53, str((1 << 53) + 1), str(-(1 << 53) - 1),
                                                         str((1 << 63) - 1)])
            # Through Python's json, which reads numbers as doubles, and back.
            again = "".join(json.dumps(o) + "\n" for o in objects)
            target = os.path.join(directory, "back.dat")
            status, _, err = run("load", "-", "--layout", "w:f80,n:i64", "--format", "jsonl", "-o", target,
                                 stdin=again)
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(read(target), data)

    def test_integers_a_double_holds_are_numbers_of_either_sign(self):
        cases = [("i8", "<b", [-5, -128, 127]), ("i16", "<h", [-5, -32768]), ("i32", "<i", [-5, -(1 << 31)]),
                 ("i64", "<q", [-5, -(1 << 53), 1 << 53, 0]), ("u32", "<I", [(1 << 32) - 1])]
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "integers.dat")
            for kind, packing, values in cases:
                with self.subTest(kind=kind):
                    with open(path, "wb") as out:
                        out.write(b"".join(struct.pack(packing, value) for value in values))
                    status, out, err = run("dump", path, "--layout", f"n:{kind}", "--format", "jsonl")
                    self.assertEqual((status, err), (0, ""))
                    self.assertEqual(out, "".join(f'{{"record":{i},"n":{value}}}\n' for i, value in enumerate(values)))

    def test_a_json_number_is_one_that_a_double_gives_back(self):
        # Each cell's JSON text, and the bytes back after Python's json,
        # which reads a number with a fraction or an exponent as a double
        # and writes it back as that double's shortest decimal.
        f64 = lambda value: struct.pack("<d", value)
        f32 = lambda value: struct.pack("<f", value)
        bits64 = lambda bits: struct.pack("<Q", bits)
        cases = [
            ("f80", f80(0.1), '"0.10000000000000000555"'),  # the double nearest 0.1
            ("f80", f80(1 / 3), '"0.33333333333333331483"'),
            ("f80", f80(1e300), '"1.0000000000000000525e+300"'),
            ("f80", f80(5e-324), '"4.940656458412465442e-324"'),
            ("f80", f80(2.0 ** -1022), '"2.2250738585072013831e-308"'),
            ("f80", bytes.fromhex("43e3bf21e44003acdd2d")[::-1], "1e+300"),  # the f80 nearest 1e300
            ("f80", f80(1.0), "1"),
            ("f80", f80(0.5), "0.5"),
            ("f80", f80(1e22), "1e+22"),
            ("f80", f80(-0.0), "-0.0"),
            ("f80", bytes.fromhex("ffffc000000000000000")[::-1], '"-nan"'),
            ("f64", f64(0.1), "0.1"),
            ("f64", f64(5e-324), "5e-324"),
            ("f64", f64(-0.0), "-0.0"),
            ("f64", f64(0.0), "0"),
            ("f64", bits64(0xFFF8000000000001), '"-nan"'),
            ("f64", bits64(0x7FF8000000000001), '"nan"'),
            ("f32", f32(-0.0), "-0.0"),
            ("f32", f32(0.1), "0.1"),
            ("f32", struct.pack("<I", 1), "1e-45"),
            ("f32", struct.pack("<I", 0xFFC00000), '"-nan"'),
            ("i64", struct.pack("<q", 1 << 53), "9007199254740992"),
            ("i64", struct.pack("<q", -(1 << 53)), "-9007199254740992"),
            ("i64", struct.pack("<q", (1 << 53) + 1), '"9007199254740993"'),
            ("i64", struct.pack("<q", -(1 << 63)), '"-9223372036854775808"'),
            ("u32", struct.pack("<I", 0xFFFFFFFF), "4294967295"),
            ("real48", nearest(Fraction(1, 3)), "0.3333333333335"),
            ("real48", nearest(Fraction(10) ** 38), "1e+38"),
            ("real48", nearest(Fraction(-1, 10)), "-0.1"),
        ]
        with tempfile.TemporaryDirectory() as directory:
            for type_, field, text in cases:
                with self.subTest(type=type_, field=field.hex()):
                    path = os.path.join(directory, "cell.dat")
                    with open(path, "wb") as data:
                        data.write(field)
                    status, out, err = run("dump", path, "--layout", "x:" + type_, "--format", "jsonl")
                    self.assertEqual((status, err, out), (0, "", '{"record":0,"x":' + text + "}\n"))
                    again = json.dumps(json.loads(out)) + "\n"
                    status, back, err = run_bytes(["load", "-", "--layout", "x:" + type_, "--format", "jsonl",
                                                   "-o", "-"], stdin=again.encode())
                    # A NaN is read back with its sign, as the quiet NaN.
                    quiet = {"f80": 0xC000000000000000 | 0x7FFF << 64, "f64": 0x7FF8 << 48, "f32": 0x7FC00000}
                    if "nan" in text:
                        size = len(field)
                        negative = (1 << (8 * size - 1)) if text.startswith('"-') else 0
                        field = (quiet[type_] | negative).to_bytes(size, "little")
                    self.assertEqual((status, err, back.hex()), (0, "", field.hex()))
            # In CSV too a negative NaN is -nan, read back with its sign.
            path = os.path.join(directory, "nan.dat")
            with open(path, "wb") as data:
                data.write(bits64(0xFFF8000000000000) + bits64(0x7FF8000000000000))
            status, out, err = run("dump", path, "--layout", "x:f64")
            self.assertEqual((status, out, err), (0, "record,x\n0,-nan\n1,nan\n", ""))
            status, back, err = run_bytes(["load", "-", "--layout", "x:f64", "-o", "-"], stdin=out.encode())
            self.assertEqual((status, back, err), (0, bits64(0xFFF8000000000000) + bits64(0x7FF8000000000000), ""))
            # Against a template, a NaN of the field's own sign keeps its
            # payload; one of the other sign is an edit.
            with open(path, "wb") as data:
                data.write(bits64(0xFFF8000000000123) + bits64(0x7FF8000000000456))
            for rows, want in (("record,x\n0,-nan\n1,nan\n", [0xFFF8000000000123, 0x7FF8000000000456]),
                               ("record,x\n0,nan\n1,-nan\n", [0x7FF8000000000000, 0xFFF8000000000000])):
                with self.subTest(rows=rows):
                    status, back, err = run_bytes(["load", "-", "--layout", "x:f64", "--template", path, "-o", "-"],
                                                  stdin=rows.encode())
                    self.assertEqual((status, back, err), (0, b"".join(bits64(w) for w in want), ""))

    def test_cells_of_the_wrong_kind_and_names_given_twice_are_refused(self):
        cases = [
            ("jsonl", '{"s":"ab","n":1}\n{"s":12,"n":1}\n', "line 2, column 's': a number, for a column of string[3]"),
            ("jsonl", '{"s":true,"n":1}\n', "line 1, column 's': true or false, for a column of string[3]"),
            ("jsonl", '{"s":"a","n":false}\n', "line 1, column 'n': true or false, for a column of u8"),
            ("jsonl", '{"s":"a","n":1,"n":2}\n', 'line 1: the member "n" given twice'),
            ("jsonl", '{"s":"a","n":[1]}\n', "line 1, column 'n': a nested object or array, for a column of u8"),
            ("jsonl", '{"s":{"a":"b"},"n":1}\n', "line 1, column 's': a nested object or array, for a column of "
             "string[3]"),
            ("jsonl", '{"s":"a","n":1,"other":[1,}\n', "line 1: a value that is not a string, number, true"),
            ("csv", "s,n,s\na,1,b\n", "line 1: the header names the column 's' twice"),
            ("csv", "record,s,n,record\n0,a,1,1\n", "line 1: the header names the column 'record' twice"),
        ]
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "target.dat")
            for form, text, message in cases:
                with self.subTest(text=text):
                    status, out, err = run("load", "-", "--layout", "s:string[3],n:u8", "--format", form, "-o",
                                           target, stdin=text)
                    self.assertEqual((status, out), (1, ""))
                    self.assertIn(message, err)
                    self.assertEqual(os.listdir(directory), [])
        # A number may come as a JSON string, a bool as a number.
        status, out, err = run_bytes(["load", "-", "--layout", "n:u8,b:bool,x:f64", "--format", "jsonl", "-o", "-"],
                                     stdin=b'{"n":"7","b":2,"x":"0.5"}\n')
        self.assertEqual((status, out, err), (0, b"\x07\x02" + struct.pack("<d", 0.5), ""))
        # A nested value in a member that is no column is passed over, as
        # CSV passes over other columns.
        status, out, err = run_bytes(["load", "-", "--layout", "n:u8,b:bool", "--format", "jsonl", "-o", "-"],
                                     stdin=b'{"n":7,"meta":{"a":[1,{"b":"]}\\""}],"c":{}},"b":true,"list":[]}\n'
                                           b'{"list":[[],[{}]],"n":8,"b":false}\n')
        self.assertEqual((status, out, err), (0, b"\x07\x01\x08\x00", ""))

    def test_a_name_that_is_not_utf8_is_refused_before_any_row(self):
        for form in ("csv", "jsonl"):
            with self.subTest(form=form):
                status, out, err = run_bytes(["dump", "-", "--layout", b"caf\x82:u8", "--format", form], stdin=b"\x01")
                self.assertEqual((status, out), (2, b""))
                self.assertIn("the column name 'caf\\x82' is not UTF-8 text", err)


class Messages(unittest.TestCase):
    def test_malformed_rows_say_where_and_what(self):
        cases = [
            ("v\n1\n\"2\n3\n4\n", "line 3: a quoted cell not closed"),
            ('v\n"abc" ,\n', "line 2: a blank after the closing quote of a cell"),
            ("v,w\n1,2\n\n3,4\n", "line 3: a blank line among the rows"),
        ]
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "target.dat")
            for text, message in cases:
                with self.subTest(text=text):
                    status, out, err = run("load", "-", "--layout", "v:string[5]", "-o", target, stdin=text)
                    self.assertEqual((status, out, os.listdir(directory)), (1, "", []))
                    self.assertIn(f"real48 load: standard input: {message}", err)

    def test_blank_lines_at_the_end_are_no_rows(self):
        cases = [
            ("v\n1\n\n", "v:u8", b"\x01"),
            ("v\n1\n\r\n\n\n", "v:u8", b"\x01"),
            ("v,w\n1,2\n\n", "v:u8,w:u8", b"\x01\x02"),
            ('v\n1\n""\n', "v:string[1]", b"\x011\x00\x00"),  # a quoted empty text is a row
            ("v\na\n\nb\n\n", "v:string[1]", b"\x01a\x00\x00\x01b"),  # one among the rows, too
        ]
        for text, layout, want in cases:
            with self.subTest(text=text):
                self.assertEqual(run_bytes(["load", "-", "--layout", layout, "-o", "-"], stdin=text.encode()),
                                 (0, want, ""))

    def test_an_ambiguous_abbreviation_lists_what_it_may_mean(self):
        cases = [
            (["dump", "/dev/zero", "--layout", "a:u8", "--e"], "ambiguous option '--e': --encoding, --exact"),
            (["load", "-", "--layout", "a:u8", "-o", "-", "--f=x"], "ambiguous option '--f': --field, --format"),
            (["dump", "/dev/zero", "--layout", "a:u8", "--frob"], "unknown option '--frob'"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                status, out, err = run(*arguments, stdin="")
                self.assertEqual((status, out), (2, ""))
                self.assertIn(message, err)

    def test_options_given_twice_are_refused(self):
        for option in (["-o", "a", "-o", "b"], ["-o", "a", "--template", "x", "--template", "y"]):
            with self.subTest(option=option):
                status, out, err = run("load", "-", "--layout", "a:u8", *option, stdin="a\n1\n")
                self.assertEqual((status, out), (2, ""))
                self.assertIn("given twice", err)


class Hostile(unittest.TestCase):
    def test_skip_seeks_where_the_input_allows(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "sparse.dat")
            with open(path, "wb") as data:
                data.truncate(64 << 30)  # 64 GiB of holes: reading through takes many seconds
                data.seek(64 << 30)
                data.write(bytes([0x81, 0, 0, 0, 0, 0]))
            start = time.monotonic()
            status, out, _ = run("dump", path, "--skip", str(64 << 30), "--record-size", "6", "--field", "0")
            self.assertEqual((status, out), (0, "record,offset_0\n0,1\n"))
            self.assertLess(time.monotonic() - start, 5)
        # A pipe cannot seek: the skipped bytes are read through.
        status, out, _ = run_bytes(["dump", "-", "--skip", "3", "--layout", "a:u8"], stdin=b"\x01\x02\x03\x04")
        self.assertEqual((status, out), (0, b"record,a\n0,4\n"))

    def test_file_and_column_names_are_shown_whole(self):
        name = "/nonexistent/" + "a" * 100 + ".dat"
        self.assertEqual(run("dump", name, "--layout", "a:u8"),
                         (1, "", f"real48 dump: cannot open '{name}': No such file or directory\n"))
        column = "c" * 60
        self.assertEqual(run("dump", "/dev/zero", "--layout", f"{column}:u8,{column}:u8")[2],
                         f"real48 dump: two columns named '{column}'\n")

    def test_a_usage_error_with_standard_output_closed_is_status_2(self):
        done = subprocess.run([TOOL, "write"], stdout=None, stderr=subprocess.PIPE, text=True, timeout=60,
                              preexec_fn=lambda: os.close(1))
        self.assertEqual(done.returncode, 2)
        self.assertNotIn("write error", done.stderr)
        self.assertEqual(done.stderr.splitlines()[0], "real48 write: write takes 1 to 3 arguments, got 0")

    def test_an_interrupted_dump_ends_at_a_row_and_by_the_signal(self):
        for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGHUP,
                     signal.SIGUSR1, signal.SIGALRM, signal.SIGRTMIN):
            with self.subTest(signal=stop):
                process = subprocess.Popen([TOOL, "dump", "/dev/urandom", "--layout", "a:real48,b:string[200],c:f64",
                                            "--encoding", "latin1"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                got = process.stdout.read(1 << 20)  # the tool is well into its rows
                process.send_signal(stop)
                got += process.stdout.read()
                process.wait(timeout=60)
                self.assertEqual(process.returncode, -stop)
                self.assertTrue(got.endswith(b"\n"))
                # Every row whole: a record number and three cells, the last a number or empty.
                last = list(csv.reader(io.StringIO(got.decode("utf-8"))))[-1]
                self.assertEqual(len(last), 4, last)
                self.assertTrue(last[3] == "" or re.fullmatch(r"-?[0-9.e+-]+|-?nan|-?inf", last[3]), last)

    def test_a_dump_waiting_for_input_stops_at_once(self):
        for blocking in (True, False):
            with self.subTest(blocking=blocking):
                reading, writing = os.pipe()
                os.set_blocking(reading, blocking)
                process = subprocess.Popen([TOOL, "dump", "-", "--layout", "a:u8"], stdin=reading,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                os.close(reading)
                os.write(writing, b"\x07")
                self.assertEqual(process.stdout.readline(), b"record,a\n")
                self.assertEqual(process.stdout.readline(), b"0,7\n")
                process.send_signal(signal.SIGTERM)  # while it waits for more, the input still open
                self.assertEqual(process.wait(timeout=10), -signal.SIGTERM)
                os.close(writing)
                self.assertEqual((process.stdout.read(), process.stderr.read()), (b"", b""))

    def test_an_interrupted_dump_erases_its_progress_and_progress_counts_to_count(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "big.dat")
            with open(path, "wb") as data:
                data.write(bytes([0x81, 1, 2, 3, 4, 5]) * 2 * (12 << 20))  # 144 MiB
            master, slave = pty.openpty()
            process = subprocess.Popen([TOOL, "dump", path, "--record-size", "12", "--field", "0", "--field", "6",
                                        "--exact", "--count", "9000000"], stdout=subprocess.PIPE, stderr=slave)
            os.close(slave)

            # Its rows taken at a few tens of megabytes a second, so that
            # the dump is still running when its progress has been seen,
            # however fast the machine and however loaded.
            def take_rows_slowly():
                while process.stdout.read1(1 << 16):
                    time.sleep(0.002)

            taker = threading.Thread(target=take_rows_slowly)
            taker.start()
            shown = b""
            while b"million/s" not in shown:
                shown += os.read(master, 4096)
            process.send_signal(signal.SIGINT)
            shown += drained(master)
            self.assertEqual(process.wait(timeout=60), -signal.SIGINT)
            taker.join()
            process.stdout.close()
            text = shown.decode()
            self.assertIn(" of 9000000 records", text)
            self.assertTrue(text.endswith("\r\x1b[K"), repr(text[-40:]))


class Answers(unittest.TestCase):
    def test_to_double_gives_the_fewest_digits(self):
        for value in (2.0 ** 54 + 4, 1e17, 123456789012345680000.0, 4.5e21, 1e15, 0.1, 12345.678):
            with self.subTest(value=value):
                image = run("from-double", repr(value))[1].strip()
                text = run("to-double", image)[1].strip()
                double = struct.unpack("<d", struct.pack("<d", float(text)))[0]
                digits = len(re.sub(r"e.*|[-.]", "", text).strip("0"))
                self.assertLessEqual(len(re.sub(r"e.*|[-.]", "", text).lstrip("0")), 17, text)
                self.assertEqual(digits, len(re.sub(r"e.*|[-.]", "", repr(double)).strip("0")), text)
                self.assertEqual(run("from-double", text)[1].strip(), image)

    def test_show_shows_the_good_values_and_reports_the_bad(self):
        status, out, err = run("show", "8F0000005043", "12", "810000000000")
        self.assertEqual(status, 1)
        self.assertEqual(out.count("bytes:"), 2)
        self.assertIn("bytes:    810000000000", out)
        self.assertEqual(err, "real48 show: bad HEX '12': expected 12 hexadecimal digits (6 bytes), got 2\n")

    def test_long_options_abbreviate_before_a_command_as_after(self):
        self.assertEqual(run("--vers")[:2], (0, "real48 1.0.0\n"))
        self.assertEqual(run("--he")[0], 0)
        self.assertEqual(run_bytes(["dump", "-", "--col", "u8@0:a", "--record-s", "1", "--form=jsonl"], stdin=b"\x05")[:2],
                         (0, b'{"record":0,"a":5}\n'))
        self.assertEqual(run("--frob")[0:2], (2, ""))

    def test_an_unknown_command_is_one_line_and_a_hint(self):
        self.assertEqual(run("frobnicate"), (2, "", "real48: unknown command 'frobnicate'\nTry 'real48 --help'\n"))
        self.assertEqual(run("from-integer")[2].splitlines()[0],
                         "real48 from-integer: from-integer takes 1 argument, got 0")


if __name__ == "__main__":
    unittest.main()
