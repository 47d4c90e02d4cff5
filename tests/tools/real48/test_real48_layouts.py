"""real48 dump and load with layout files: arrays and nested records as
CSV columns of full names and as JSON objects and arrays, read back from
input in pieces on one job and on seven; the errors of layout files with
their places."""

import csv
import io
import json
import os
import random
import shlex
import struct
import subprocess
import tempfile
import unittest

from random_layouts import TYPE_NAMES, Layout
from test_real48_jobs import Outcomes, contents, in_pieces, paced, tool
from test_real48_tool import LAUNCH

TOOL_COMMAND = " ".join(shlex.quote(word) for word in LAUNCH)

# A record of 16 bytes: an id, two points of an x and two ys, a name.
POINTS = """# points
record Point
  x: u8
  y: array[1..2] of i16
end
id: u16
pts: array[0..1] of Point
name: string[3]   # the last field
"""


def points_record(number, x0, ys0, x1, ys1, name):
    return (struct.pack("<HBhhBhh", number, x0, *ys0, x1, *ys1) + bytes([len(name)]) + name +
            bytes(3 - len(name)))


RECORDS = points_record(1, 5, (-1, 2), 6, (300, -400), b"ab") + points_record(2, 0, (0, 0), 255, (7, 8), b"")
CSV = (b"record,id,pts[0].x,pts[0].y[1],pts[0].y[2],pts[1].x,pts[1].y[1],pts[1].y[2],name\n"
       b"0,1,5,-1,2,6,300,-400,ab\n"
       b"1,2,0,0,0,255,7,8,\n")
JSONL = (b'{"record":0,"id":1,"pts":[{"x":5,"y":[-1,2]},{"x":6,"y":[300,-400]}],"name":"ab"}\n'
         b'{"record":1,"id":2,"pts":[{"x":0,"y":[0,0]},{"x":255,"y":[7,8]}],"name":""}\n')


def paced_load(rows, options, out, jobs, seed, longest, load_batch):
    """Status, standard error and the file made (None for none) of a load of
    the rows from standard input in pieces of at most longest bytes, into
    out, batches of load_batch bytes."""
    if os.path.exists(out):
        os.remove(out)
    pieces = in_pieces(random.Random(seed), rows, longest=longest)
    status, _, err = paced(["load", "-", *options, "-o", out, "--jobs", jobs], pieces, load_batch=load_batch)
    made = None
    if os.path.exists(out):
        with open(out, "rb") as data:
            made = data.read()
    return status, err, made


class InAFolder(unittest.TestCase):
    """Each test in a folder of its own; out.dat the file its loads make."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.out = os.path.join(self.directory.name, "out.dat")

    def file(self, name, data):
        """The path of a new file of the folder that holds data."""
        path = os.path.join(self.directory.name, name)
        with open(path, "wb") as out:
            out.write(data)
        return path


class NestedRows(InAFolder):
    def setUp(self):
        super().setUp()
        self.layout = self.file("points.layout", POINTS.encode())
        self.data = self.file("points.dat", RECORDS)

    def load(self, rows, *options, jobs="1", seed=0):
        return paced_load(rows, ["--layout-file", self.layout, *options], self.out, jobs, seed, 7, 23)

    def test_dump_names_csv_columns_in_full_and_nests_json(self):
        for form, rows in (("csv", CSV), ("jsonl", JSONL)):
            for jobs in ("1", "7"):
                with self.subTest(form=form, jobs=jobs):
                    self.assertEqual(tool(["dump", self.data, "--layout-file", self.layout, "--format", form,
                                           "--jobs", jobs], batch=1), (0, rows, b""))
        # The same text inline, its lines separated by ';'.
        inline = "; ".join(line.split("#")[0] for line in POINTS.splitlines())
        self.assertEqual(tool(["dump", self.data, "--layout-text", inline]), (0, CSV, b""))

    def test_nested_rows_in_pieces_load_back_into_the_records(self):
        for form, rows in (("csv", CSV), ("jsonl", JSONL)):
            for jobs in ("1", "7"):
                for seed in range(3):
                    with self.subTest(form=form, jobs=jobs, seed=seed):
                        self.assertEqual(self.load(rows, "--format", form, jobs=jobs, seed=seed), (0, b"", RECORDS))
                        self.assertEqual(self.load(rows, "--format", form, "--template", self.data, jobs=jobs,
                                                   seed=seed), (0, b"", RECORDS))

    def test_json_members_are_found_by_their_paths_in_any_order(self):
        reordered = (b'{"name":"ab","pts":[{"y":[-1,2],"x":5},{"x":6,"y":[300,-400],"z":{"q":[1]}}],'
                     b'"other":[1,{"a":2}],"id":1,"record":0}\n'
                     b'{"record":1,"id":2,"pts":[{"x":0,"y":[0,0]},{"x":255,"y":[7,8]}],"name":""}\n')
        for jobs in ("1", "7"):
            with self.subTest(jobs=jobs):
                self.assertEqual(self.load(reordered, "--format", "jsonl", jobs=jobs), (0, b"", RECORDS))

    def test_json_rows_not_of_the_layouts_shape_are_refused_with_the_place(self):
        good = b'{"id":1,"pts":[{"x":5,"y":[-1,2]},{"x":6,"y":[300,-400]}],"name":"ab"}'
        cases = [
            (good.replace(b",-400]", b"]"), b"line 2, column 'pts[1].y[2]': missing"),
            (good.replace(b",-400]", b",-400,5]"), b"line 2, column 'pts[1].y': more than its 2 elements"),
            (good.replace(b'"y":[-1,2]', b'"y":{"1":-1}'), b"line 2, column 'pts[0].y': an object, where the "
                                                           b"layout has an array"),
            (good.replace(b'"y":[-1,2]', b'"y":7'), b"line 2, column 'pts[0].y': a number, where the layout has "
                                                    b"an array"),
            (good.replace(b'"pts":[', b'"pts":7,"q":['), b"line 2, column 'pts': no object or array, where the "
                                                         b"layout has one"),
            (good.replace(b'"x":5', b'"x":[5]'), b"line 2, column 'pts[0].x': a nested object or array, for a "
                                                 b"column of u8"),
            (good.replace(b'"x":5', b'"x":"5.5"'), b"line 2, column 'pts[0].x': '.5' after the integer"),
            (good.replace(b'"x":5', b'"x":5,"x":6'), b"line 2, column 'pts[0].x': given twice"),
        ]
        for row, reason in cases:
            rows = JSONL.splitlines(keepends=True)[0].replace(b'"record":0,', b"") + row + b"\n"
            for jobs in ("1", "7"):
                with self.subTest(row=row, jobs=jobs):
                    self.assertEqual(self.load(rows, "--format", "jsonl", jobs=jobs),
                                     (1, b"real48 load: standard input: " + reason + b"\n", None))


KINDS = """enum Kind: u8
  none
  retail
  wholesale = 5
end
record Item
  kind: Kind
  flags: set of 0..15
  marks: set of Kind
  born: fatdate
  at: fattime
  case kind
    retail:
      price: real48
    wholesale:
      n: u16
  end
end
items: array[1..2] of Item
"""
# 1990-01-07 13:45:08; a date of month 0 (no date) in the second item.
KINDS_RECORD = (bytes([1]) + struct.pack("<H", 0b101) + bytes([0b100011]) + struct.pack("<HH", 0x1427, 0x6DA4) +
                bytes([0x81, 0, 0, 0, 0, 0]) +
                bytes([5]) + struct.pack("<H", 0x8000) + bytes([0]) + struct.pack("<HH", 0, 0) + bytes([7, 1, 0, 0, 0, 0]))


class KindsInNestedLayouts(InAFolder):
    def test_enumerations_sets_and_dates_inside_arrays_of_records_come_back(self):
        data = self.file("k.dat", KINDS_RECORD)
        fault = f"real48 dump: '{data}': record 0, column 'items[2].born': month 0 is no month\n".encode()
        rows = {"csv": b"record,items[1].kind,items[1].flags,items[1].marks,items[1].born,items[1].at,items[1].price,"
                       b"items[1].n,items[2].kind,items[2].flags,items[2].marks,items[2].born,items[2].at,"
                       b"items[2].price,items[2].n\n"
                       b"0,retail,0 2,none retail wholesale,1990-01-07,13:45:08,1,,wholesale,15,,,00:00:00,,263\n",
                "jsonl": b'{"record":0,"items":[{"kind":"retail","flags":[0,2],"marks":["none","retail","wholesale"],'
                         b'"born":"1990-01-07","at":"13:45:08","price":1},{"kind":"wholesale","flags":[15],"marks":[],'
                         b'"born":null,"at":"00:00:00","n":263}]}\n'}
        for form, text in rows.items():
            for jobs in ("1", "7"):
                with self.subTest(form=form, jobs=jobs):
                    self.assertEqual(tool(["dump", data, "--layout-text", KINDS, "--format", form, "--jobs", jobs]),
                                     (1, text, fault))
                    for seed in range(3):
                        self.assertEqual(paced_load(text, ["--layout-text", KINDS, "--format", form, "--template",
                                                           data], self.out, jobs, seed, 9, 17),
                                         (0, b"", KINDS_RECORD))
        # A member of a set, an enumeration by its number, a date: each changes its own bytes.
        edited = rows["jsonl"].replace(b'"flags":[0,2]', b'"flags":[0,2,9]').replace(b'"kind":"wholesale"',
                                                                                     b'"kind":5').replace(
            b'"1990-01-07"', b'"2000-02-29"')
        expected = bytearray(KINDS_RECORD)
        expected[2] |= 0b10
        expected[4:6] = struct.pack("<H", (20 << 9) | (2 << 5) | 29)
        self.assertEqual(paced_load(edited, ["--layout-text", KINDS, "--format", "jsonl", "--template", data],
                                    self.out, "7", 0, 9, 17), (0, b"", bytes(expected)))


VARIANT = "k: u8\ncase k\n 1:\n  a: u8\n  b: u8\n 2:\n  c: u16\nend\nz: u8\n"
VARIANT_RECORDS = b"\x01\x05\x06\x07\x02\x05\x06\x07\x03\x05\x06\x07"


class VariantParts(InAFolder):
    """A variant part's forms lie over one another: dump writes the cells of
    the form its tag chooses, load writes that form and keeps the others'
    bytes; a tag that names no form is a cell that cannot be decoded."""

    def setUp(self):
        super().setUp()
        self.data = self.file("v.dat", VARIANT_RECORDS)

    def load(self, rows, *options, jobs="1", seed=0):
        return paced_load(rows, ["--layout-text", VARIANT, *options], self.out, jobs, seed, 5, 11)

    def test_dump_writes_the_chosen_forms_cells_and_load_gives_every_byte_back(self):
        fault = b"real48 dump: '%s': record 2, column 'k': the tag 3 names no form of its variant part\n" % (
            self.data.encode())
        rows = {"csv": b"record,k,a,b,c,z\n0,1,5,6,,7\n1,2,,,1541,7\n2,,,,,7\n",
                "jsonl": b'{"record":0,"k":1,"a":5,"b":6,"z":7}\n{"record":1,"k":2,"c":1541,"z":7}\n'
                         b'{"record":2,"k":null,"z":7}\n'}
        for form, text in rows.items():
            for jobs in ("1", "7"):
                with self.subTest(form=form, jobs=jobs):
                    self.assertEqual(tool(["dump", self.data, "--layout-text", VARIANT, "--format", form,
                                           "--jobs", jobs], batch=1), (1, text, fault))
                    for seed in range(3):
                        self.assertEqual(self.load(text, "--format", form, "--template", self.data, jobs=jobs,
                                                   seed=seed), (0, b"", VARIANT_RECORDS))

    def test_load_writes_the_form_the_tag_names_over_the_templates_bytes(self):
        cases = [
            # Record 0 turned to form 2, record 1 to form 1, record 2 given a form.
            ("csv", b"record,k,a,b,c,z\n0,2,,,9,7\n1,1,9,8,,7\n2,1,4,4,,7\n",
             b"\x02\x09\x00\x07\x01\x09\x08\x07\x01\x04\x04\x07"),
            ("jsonl", b'{"record":0,"k":2,"c":9,"z":7}\n{"record":1,"k":1,"a":9,"b":8,"z":7}\n'
                      b'{"record":2,"k":1,"a":4,"b":4,"z":7}\n',
             b"\x02\x09\x00\x07\x01\x09\x08\x07\x01\x04\x04\x07"),
            # A form smaller than the other keeps the template's byte after it.
            ("csv", b"record,k,a,b,c,z\n0,1,5,6,,7\n1,2,,,1541,7\n2,2,,,0,7\n",
             b"\x01\x05\x06\x07\x02\x05\x06\x07\x02\x00\x00\x07"),
        ]
        for form, text, records in cases:
            for jobs in ("1", "7"):
                with self.subTest(text=text, jobs=jobs):
                    self.assertEqual(self.load(text, "--format", form, "--template", self.data, jobs=jobs),
                                     (0, b"", records))
        # Without a template the forms not chosen are zeros.
        self.assertEqual(self.load(b"k,a,b,c,z\n2,,,258,7\n1,3,4,,5\n"),
                         (0, b"", b"\x02\x02\x01\x07\x01\x03\x04\x05"))

    def test_a_cell_of_a_form_not_chosen_or_a_missing_one_of_the_chosen_is_refused(self):
        refused = b"real48 load: standard input: "
        cases = [
            ("csv", b"k,a,b,c,z\n1,5,6,9,7\n", b"line 2, column 'c': a cell, where the tag 'k' (1) chooses another "
                                                b"form"),
            ("jsonl", b'{"k":2,"a":5,"c":9,"z":7}\n', b"line 1, column 'a': a cell, where the tag 'k' (2) chooses "
                                                     b"another form"),
            ("jsonl", b'{"k":1,"a":5,"z":7}\n', b"line 1, column 'b': missing"),
            ("jsonl", b'{"k":1,"a":5,"b":6}\n', b"line 1, column 'z': missing"),
            ("csv", b"k,a,b,c,z\n1,5,,,7\n", b"line 2, column 'b': not an integer"),
        ]
        for form, text, reason in cases:
            for jobs in ("1", "7"):
                with self.subTest(text=text, jobs=jobs):
                    self.assertEqual(self.load(text, "--format", form, jobs=jobs), (1, refused + reason + b"\n", None))


def json_path_set(row, path, value):
    """The member at path (names and positions) of a parsed JSON row set to value."""
    for step in path[:-1]:
        row = row[step]
    row[path[-1]] = value


class RandomNestedLayouts(Outcomes, InAFolder):
    """Random layouts of arrays of records of arrays, variant parts,
    enumerations, sets and dates: the columns the tool finds are those the
    layout declares; dump, then load --template, gives back every byte, in
    CSV and JSON Lines, on one job and on seven; an edited cell changes its
    own bytes and no other."""

    def setUp(self):
        Outcomes.setUp(self)
        InAFolder.setUp(self)

    def test_dump_then_load_gives_every_byte_back_and_an_edit_changes_only_its_bytes(self):
        for seed in range(40):
            layout = Layout(seed)
            records = b"".join(layout.record() for _ in range(layout.generator.randint(3, 25)))
            data = self.file("random.dat", records)
            text = ["--layout-text", layout.text]
            with self.subTest(seed=seed, layout=layout.text):
                status, table, err = tool(["layout", *text, "--format", "jsonl"])
                self.assertEqual((status, err), (0, b""))
                found = [json.loads(line) for line in table.splitlines()]
                self.assertEqual(found[-1], {"record_size": layout.size, "columns": len(layout.columns)})
                self.assertEqual([(c["name"], c["offset"], c["type"]) for c in found[:-1]],
                                 [(c.name, c.offset, TYPE_NAMES.get(c.kind, c.kind)) for c in layout.columns])
                for form in ("csv", "jsonl"):
                    dumped = tool(["dump", data, *text, "--format", form, "--jobs", "1"])
                    self.assertIn(dumped[0], (0, 1), dumped[2])
                    self.assertEqual(tool(["dump", data, *text, "--format", form, "--jobs", "7"], batch=2), dumped)
                    rows = self.file("rows." + form, dumped[1])
                    for jobs in ("1", "7"):
                        self.assertEqual(tool(["load", rows, *text, "--format", form, "--template", data, "-o",
                                               self.out, "--jobs", jobs], load_batch=97)[0::2], (0, b""))
                        self.assertEqual(contents(self.out), records)
                    self.edit_one_cell(layout, records, dumped[1], form, text, data)

    def edit_one_cell(self, layout, records, rows, form, text, data):
        """A cell of an integer field (no tag) of some record, given another value."""
        size = layout.size
        count = len(records) // size
        candidates = [(r, c) for r in range(count) for c in layout.columns
                      if c.kind in ("u8", "u16") and not c.name.split(".")[-1].startswith("t") and
                      c.present(records[r * size:(r + 1) * size], None)]
        if not candidates:
            return
        number, column = layout.generator.choice(candidates)
        old = int.from_bytes(records[number * size + column.offset:][:column.size], "little")
        new = (old + 1 + layout.generator.randrange((1 << (8 * column.size)) - 1)) % (1 << (8 * column.size))
        if form == "csv":
            table = list(csv.reader(io.StringIO(rows.decode("utf-8"), newline="")))
            table[1 + number][table[0].index(column.name)] = str(new)
            out = io.StringIO(newline="")
            csv.writer(out, lineterminator="\n").writerows(table)
            edited = out.getvalue().encode("utf-8")
        else:
            lines = rows.decode("utf-8").splitlines()
            row = json.loads(lines[number])
            json_path_set(row, column.path, new)
            lines[number] = json.dumps(row, ensure_ascii=False, separators=(",", ":"))
            edited = ("\n".join(lines) + "\n").encode("utf-8")
        source = self.file("edited." + form, edited)
        for jobs in ("1", "7"):
            with self.subTest(form=form, jobs=jobs, record=number, column=column.name, new=new):
                self.assertEqual(tool(["load", source, *text, "--format", form, "--template", data, "-o", self.out,
                                       "--jobs", jobs])[0::2], (0, b""))
                expected = bytearray(records)
                at = number * size + column.offset
                expected[at:at + column.size] = new.to_bytes(column.size, "little")
                self.assertEqual(contents(self.out), bytes(expected))


class LayoutFileErrors(unittest.TestCase):
    def test_an_error_names_the_file_line_and_column_before_anything_is_read(self):
        with tempfile.TemporaryDirectory() as directory:
            layout = os.path.join(directory, "bad.layout")
            with open(layout, "w") as out:
                out.write("a: u8\n\n  b: array[2..1] of u8\n")
            for command in (["dump", "/nonexistent"], ["load", "/nonexistent", "-o", os.path.join(directory, "o")]):
                with self.subTest(command=command[0]):
                    self.assertEqual(tool([*command, "--layout-file", layout]),
                                     (2, b"", f"real48 {command[0]}: {layout}:3:12: the index range 2..1 is "
                                              f"empty\n".encode()))
            self.assertEqual(tool(["dump", "-", "--layout-text", "a: u8; b: u8 @ 0"], stdin=b""),
                             (2, b"", b"real48 dump: --layout-text:1:8: the field 'b' (bytes 0 to 0) overlaps 'a' "
                                      b"(bytes 0 to 0)\n"))
            missing = os.path.join(directory, "none.layout")
            self.assertEqual(tool(["dump", "-", "--layout-file", missing], stdin=b""),
                             (1, b"", f"real48 dump: cannot open the layout file '{missing}': No such file or "
                                      f"directory\n".encode()))
            self.assertEqual(tool(["dump", "-", "--layout-text", "a: u8", "--layout", "b:u8"], stdin=b""),
                             (2, b"", b"real48 dump: a second layout: --layout, --layout-file and --layout-text "
                                      b"name one\n"))

    def test_columns_add_to_a_layout_file_and_may_not_take_its_names(self):
        self.assertEqual(tool(["dump", "-", "--layout-text", "a: u8; b: array[2] of u8", "--column", "u8@3:c",
                               "--record-size", "4"], stdin=b"\x01\x02\x03\x04"),
                         (0, b"record,a,b[0],b[1],c\n0,1,2,3,4\n", b""))
        self.assertEqual(tool(["dump", "-", "--layout-text", "a: u8; b: array[2] of u8", "--column", "u8@3:b",
                               "--record-size", "4"], stdin=b""),
                         (2, b"", b"real48 dump: a column named 'b' beside the layout's fields inside 'b'\n"))
        self.assertEqual(tool(["dump", "-", "--layout-text", "record: array[2] of u8"], stdin=b""),
                         (2, b"", b"real48 dump: a column named 'record': that is the record number's column\n"))


class LayoutCommand(unittest.TestCase):
    def test_the_table_and_json_lines_give_every_column_and_the_record_size(self):
        text = "size 12; kind: u8; case kind; 1:; price: real48; 2, 7:; n: u16; else:; raw: hex[3]; end; m: array[1..2] of i8"
        table = (b"offset  size  type    name   when\n"
                 b"     0     1  u8      kind\n"
                 b"     1     6  real48  price  kind = 1\n"
                 b"     1     2  u16     n      kind = 2, 7\n"
                 b"     1     3  hex[3]  raw    kind else\n"
                 b"     7     1  i8      m[1]\n"
                 b"     8     1  i8      m[2]\n"
                 b"record size 12 bytes, 6 columns\n")
        self.assertEqual(tool(["layout", "--layout-text", text]), (0, table, b""))
        jsonl = (b'{"offset":0,"size":1,"type":"u8","name":"kind"}\n'
                 b'{"offset":1,"size":6,"type":"real48","name":"price","tag":"kind","values":[1]}\n'
                 b'{"offset":1,"size":2,"type":"u16","name":"n","tag":"kind","values":[2,7]}\n'
                 b'{"offset":1,"size":3,"type":"hex[3]","name":"raw","tag":"kind","other_than":[1,2,7]}\n'
                 b'{"offset":7,"size":1,"type":"i8","name":"m[1]"}\n'
                 b'{"offset":8,"size":1,"type":"i8","name":"m[2]"}\n'
                 b'{"record_size":12,"columns":6}\n')
        self.assertEqual(tool(["layout", "--layout-text", text, "--format", "jsonl"]), (0, jsonl, b""))
        # Flat columns too, checked as dump checks them.
        self.assertEqual(tool(["layout", "--record-size", "8", "--column", "u16@6:b", "--field", "0:a"]),
                         (0, b"offset  size  type    name\n     6     2  u16     b\n     0     6  real48  a\n"
                             b"record size 8 bytes, 2 columns\n", b""))
        self.assertEqual(tool(["layout", "--record-size", "7", "--column", "u16@6:b"])[0::2],
                         (2, b"real48 layout: column 'b' (u16, 2 bytes at offset 6) does not fit in records of 7 "
                             b"bytes\n"))
        self.assertEqual(tool(["layout", "--layout", "a:u8", "--format", "csv"])[0::2],
                         (2, b"real48 layout: unknown --format 'csv' (table, jsonl)\n"))
        self.assertEqual(tool(["layout", "--layout", "a:u8", "x"])[0], 2)

    def test_the_manuals_layout_examples_give_what_it_shows(self):
        with open(os.path.join(os.path.dirname(__file__), "../../../tools/real48/real48.1")) as page:
            examples = page.read().split(".SH EXAMPLES")[1].split(".fi")[0].replace("\\-", "-")
        blocks = [block.split("\n") for block in examples.split("$ ")[1:] if block.startswith("real48 layout")]
        self.assertTrue(blocks)
        for command, *shown in blocks:
            with self.subTest(command=command):
                done = subprocess.run(["bash", "-c", command.replace("real48", TOOL_COMMAND, 1)],
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "\n".join(shown), ""))


if __name__ == "__main__":
    unittest.main()
