"""real48 dump and load on many jobs against one job: the same bytes out,
the same first failure, the same stops. Small batches (REAL48_DUMP_BATCH
records, REAL48_LOAD_BATCH bytes of rows) put batch edges on quoted line
ends, on bad cells and between a template's records."""

import os
import random
import signal
import subprocess
import tempfile
import time
import unittest

from test_real48_tool import LAUNCH

SIZES = {"real48": 6, "i8": 1, "u8": 1, "i16": 2, "u16": 2, "i32": 4, "u32": 4, "i64": 8, "f32": 4, "f64": 8,
         "f80": 10, "bool": 1, "char": 1, "string[5]": 6, "chars[3]": 3, "hex[2]": 2}
TYPES = ["real48", "i8", "u8", "i16", "u16", "i32", "u32", "i64", "f32", "f64", "f80", "bool", "char",
         "string[5]", "chars[3]", "hex[2]"]


def tool(arguments, batch=None, load_batch=None, stdin=None):
    """Status, standard output and standard error (bytes) of one run; stdin
    is bytes or an open file."""
    environment = dict(os.environ)
    environment.pop("REAL48_DUMP_BATCH", None)
    environment.pop("REAL48_LOAD_BATCH", None)
    if batch is not None:
        environment["REAL48_DUMP_BATCH"] = str(batch)
    if load_batch is not None:
        environment["REAL48_LOAD_BATCH"] = str(load_batch)
    given = {"input": stdin} if stdin is None or isinstance(stdin, bytes) else {"stdin": stdin}
    done = subprocess.run([*LAUNCH, *arguments], **given, capture_output=True, env=environment, timeout=120)
    return done.returncode, done.stdout, done.stderr


def contents(path):
    """The bytes of the file, None when there is none."""
    if not os.path.exists(path):
        return None
    with open(path, "rb") as data:
        return data.read()


def text_byte(generator):
    # Bytes that make quoted cells, doubled quotes, line ends inside quotes,
    # JSON escapes and, in UTF-8, undecodable text.
    return generator.choice([b",", b'"', b"\n", b"\r", b" ", b"a", b"Z", b"\x00", b"\x82", b"\xc3", b"\xa9",
                             b"\xff", b"\\", b"\t"])


def random_case(seed):
    """A layout and a file of records for it, from the seed."""
    generator = random.Random(seed)
    names = [f"c{i}" for i in range(generator.randint(1, 6))]
    types = [generator.choice(TYPES) for _ in names]
    layout = ",".join(f"{name}:{kind}" for name, kind in zip(names, types))
    records = bytearray()
    for _ in range(generator.randint(30, 90)):
        for kind in types:
            if kind == "string[5]":
                # Now and then a length above the capacity: a bad cell.
                length = generator.choice([0, 1, 3, 5, 5, 9]) if generator.random() < 0.9 else 200
                records += bytes([length]) + b"".join(text_byte(generator) for _ in range(5))
            elif kind in ("char", "chars[3]"):
                records += b"".join(text_byte(generator) for _ in range(SIZES[kind]))
            elif kind == "real48":
                records += bytes([generator.randint(0, 255)]) + generator.randbytes(5)
            else:
                records += generator.randbytes(SIZES[kind])
    return layout, bytes(records)


def case_file(directory, seed, head=b""):
    """The layout and records of the seed's case, and its file (the records after head)."""
    layout, records = random_case(seed)
    path = os.path.join(directory, "records.dat")
    with open(path, "wb") as out:
        out.write(head + records)
    return layout, records, path


class SameBytesOnManyJobs(unittest.TestCase):
    def test_dump_on_seven_jobs_writes_what_one_job_writes(self):
        with tempfile.TemporaryDirectory() as directory:
            for seed in range(12):
                layout, records, data = case_file(directory, seed, b"\x01\x02\x03")
                for options in (["--format", "csv"], ["--format", "jsonl"], ["--encoding", "utf-8"],
                                ["--encoding", "latin1", "--format", "jsonl"], ["--encoding", "cp850", "--exact"],
                                ["--count", "7"], ["--count", "0"]):
                    for source, stdin in ((data, None), ("-", b"\x01\x02\x03" + records)):
                        arguments = ["dump", source, "--layout", layout, "--skip", "3", *options]
                        alone = tool([*arguments, "--jobs", "1"], stdin=stdin)
                        self.assertIn(alone[0], (0, 1), alone[2])
                        for batch in (1, 2, 5, 64):
                            with self.subTest(seed=seed, options=options, batch=batch, source=source):
                                self.assertEqual(tool([*arguments, "--jobs", "7"], batch=batch, stdin=stdin), alone)

    def test_a_file_read_at_its_offsets_gives_what_a_pipe_of_its_bytes_gives(self):
        # A file's batches are read by the jobs at their offsets, a pipe's by
        # the thread that writes: a skip that is no multiple of the record
        # size, a count and bad cells alike.
        with tempfile.TemporaryDirectory() as directory:
            for seed in range(12, 20):
                layout, records, data = case_file(directory, seed, b"\x01\x02\x03")
                for options in (["--count", "11"], [], ["--format", "jsonl"]):
                    for jobs, batch in (("1", None), ("1", 3), ("7", 1), ("7", 4)):
                        arguments = ["--layout", layout, "--skip", "3", "--jobs", jobs, *options]
                        with self.subTest(seed=seed, options=options, jobs=jobs, batch=batch):
                            from_file = tool(["dump", data, *arguments], batch=batch)
                            from_pipe = tool(["dump", "-", *arguments], batch=batch, stdin=b"\x01\x02\x03" + records)
                            self.assertEqual(from_file[:2], from_pipe[:2])
                            self.assertEqual(from_file[2].replace(f"'{data}'".encode(), b"standard input"),
                                             from_pipe[2])
                            # Standard input open on the file three bytes in:
                            # read from there, and left where the records taken end.
                            with open(data, "rb") as opened:
                                opened.seek(3)
                                unskipped = [*arguments[:2], *arguments[4:]]
                                self.assertEqual(tool(["dump", "-", *unskipped], batch=batch, stdin=opened), from_pipe)
                                size = sum(SIZES[column.split(":")[1]] for column in layout.split(","))
                                taken = len(records) // size if options != ["--count", "11"] else 11
                                self.assertEqual(os.lseek(opened.fileno(), 0, os.SEEK_CUR), 3 + taken * size)

    def test_a_file_that_shrinks_while_it_is_read_ends_where_it_now_ends(self):
        # The rows of the records before the new end, then the record the
        # file ends in; nothing of the batches read beyond it.
        size, records, kept = 4096, 32768, 25600
        with tempfile.TemporaryDirectory() as directory:
            data = os.path.join(directory, "records.dat")
            for jobs in ("1", "7"):
                with self.subTest(jobs=jobs):
                    with open(data, "wb") as out:
                        out.truncate(size * records)
                    process = subprocess.Popen([*LAUNCH, "dump", data, "--record-size", str(size), "--field", "0",
                                                "--jobs", jobs], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    first = process.stdout.read(1 << 12)
                    time.sleep(0.5)  # the pipe is full, the reads a few batches ahead of the rows
                    os.truncate(data, size * kept + 5)
                    out, err = process.communicate(timeout=60)
                    expected = b"record,offset_0\n" + b"".join(b"%d,0\n" % k for k in range(kept))
                    self.assertEqual((process.returncode, first + out), (1, expected))
                    self.assertEqual(err.decode(), f"real48 dump: '{data}': partial record of 5 bytes at offset "
                                                   f"{size * kept} (records of {size} bytes from offset 0)\n")

    def test_load_on_seven_jobs_writes_what_one_job_writes(self):
        with tempfile.TemporaryDirectory() as directory:
            for seed in range(12):
                layout, records, data = case_file(directory, seed)
                for form in ("csv", "jsonl"):
                    # A string longer than its capacity is a bad cell, left empty: status 1.
                    status, rows, _ = tool(["dump", data, "--layout", layout, "--format", form, "--encoding",
                                            "latin1"])
                    self.assertIn(status, (0, 1))
                    source = os.path.join(directory, "rows." + form)
                    with open(source, "wb") as out:
                        out.write(rows)
                    for template in ([], ["--template", data]):
                        outcomes = {}
                        for jobs, batch in ((1, None), (7, 7), (7, 40), (7, 333), (3, 1 << 20)):
                            target = os.path.join(directory, f"out{jobs}.{batch}.dat")
                            status, out, err = tool(["load", source, "--layout", layout, "--format", form,
                                                     "--encoding", "latin1", "-o", target, "--jobs", str(jobs),
                                                     *template], load_batch=batch)
                            made = contents(target)
                            outcomes[(jobs, batch)] = (status, out, err, made)
                        first = outcomes[(1, None)]
                        if template:
                            # dump, then load --template: the same file, bad cells and all.
                            self.assertEqual((first[0], first[3]), (0, records), first[2])
                        else:
                            # A JSON null (a bad cell) needs a template: then the first is reported.
                            self.assertTrue(first[0] == 0 or b"null, where" in first[2], first[2])
                        for key, outcome in outcomes.items():
                            with self.subTest(seed=seed, form=form, template=bool(template), jobs_batch=key):
                                self.assertEqual(outcome, first)


class SameFailureOnManyJobs(unittest.TestCase):
    def test_the_first_bad_cell_in_row_order_is_the_one_reported(self):
        good = b"1,2.5\n" * 50
        cases = [
            # A bad cell late, then one early: the early one is reported.
            (b"v,w\n" + good + b"x,1\n" + good + b"2,y\n", b"line 52, column 'v': not an integer"),
            (b"v,w\n" + good + b"1,\"2\n.5\"\n" + good + b"z,1\n", b"line 52, column 'w': 4 bytes, longer than 3"),
            # Malformed text after a bad cell: the cell, which comes first.
            (b"v,w\n" + good + b"300,1\n" + good + b"\"open\n", b"line 52, column 'v': out of range 0 to 255"),
            # A quoted line end on a batch's edge, then a bad row.
            (b"v,w\n" + b"1,\"2\n\"\n" * 40 + b"1\n", b"line 82: 1 cells where the header has 2"),
            (b"v,w\n" + good + b"\n" + good, b"line 52: a blank line among the rows"),
        ]
        with tempfile.TemporaryDirectory() as directory:
            source = os.path.join(directory, "rows.csv")
            for text, expected in cases:
                with open(source, "wb") as out:
                    out.write(text)
                arguments = ["load", source, "--layout", "v:u8,w:chars[3]", "-o", os.path.join(directory, "out.dat")]
                alone = tool([*arguments, "--jobs", "1"])
                self.assertEqual(alone[0], 1)
                self.assertIn(expected, alone[2])
                for batch in (5, 13, 64, 1000):
                    with self.subTest(text=text[-30:], batch=batch):
                        self.assertEqual(tool([*arguments, "--jobs", "7"], load_batch=batch), alone)
                self.assertFalse(os.path.exists(os.path.join(directory, "out.dat")))

    def test_a_template_with_rows_out_of_order_on_many_jobs(self):
        with tempfile.TemporaryDirectory() as directory:
            data = os.path.join(directory, "records.dat")
            with open(data, "wb") as out:
                out.write(bytes(range(200)))
            rows = [f"{n},{(n * 7) % 256}\n".encode() for n in range(200)]
            shuffled = rows[100:] + rows[:100]
            for text, options in ((b"record,v\n" + b"".join(shuffled), []),
                                  (b"record,v\n" + b"".join(shuffled[::3]), ["--keep-other-records"]),
                                  (b"record,v\n" + b"".join(rows[::2]), ["--drop-other-records"]),
                                  (b"v\n" + b"".join(row.split(b",")[1] for row in rows), ["--rows-in-record-order"]),
                                  (b"record,v\n" + b"".join(shuffled) + b"5,1\n", []),
                                  (b"record,v\n" + b"".join(shuffled[:50]), ["--drop-other-records"])):
                source = os.path.join(directory, "rows.csv")
                with open(source, "wb") as out:
                    out.write(text)
                outcomes = []
                for jobs, batch in ((1, None), (7, 9), (7, 100), (7, 4096)):
                    target = os.path.join(directory, "out.dat")
                    if os.path.exists(target):
                        os.remove(target)
                    status, _, err = tool(["load", source, "--layout", "v:u8", "--template", data, "-o", target,
                                           "--jobs", str(jobs), *options], load_batch=batch)
                    made = contents(target)
                    outcomes.append((status, err, made))
                with self.subTest(options=options, text=text[-20:]):
                    self.assertTrue(outcomes[0][0] == 0 or b"given twice" in outcomes[0][1]
                                    or b"after record" in outcomes[0][1], outcomes[0])
                    for outcome in outcomes[1:]:
                        self.assertEqual(outcome, outcomes[0])


class StopsAndOptions(unittest.TestCase):
    def test_a_stop_signal_ends_a_dump_of_many_jobs_whose_output_never_drains(self):
        for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=stop):
                reading, writing = os.pipe()
                with subprocess.Popen([*LAUNCH, "dump", "/dev/zero", "--layout", "a:f64,b:string[30]", "--jobs",
                                       "7"], stdout=writing, stderr=subprocess.PIPE) as process:
                    os.close(writing)
                    time.sleep(0.5)  # the pipe is full and nobody reads it
                    process.send_signal(stop)
                    self.assertEqual(process.wait(timeout=30), -stop)
                os.close(reading)

    def test_a_stop_signal_ignored_at_the_start_stays_ignored(self):
        with subprocess.Popen([*LAUNCH, "dump", "/dev/zero", "--layout", "a:f64", "--jobs", "7", "--count",
                               "3000000"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN)) as process:
            first = process.stdout.read(1 << 16)
            process.send_signal(signal.SIGHUP)
            rest = process.stdout.read()
            self.assertEqual(process.wait(timeout=60), 0)
        self.assertEqual((first + rest).count(b"\n"), 3000001)

    def test_jobs_takes_a_count_of_one_or_more(self):
        for value, reason in (("0", "out of range 1 to 1024"), ("-2", "out of range 1 to 1024"),
                              ("x", "not an integer"), ("1025", "out of range 1 to 1024")):
            for command in (["dump", "-"], ["load", "-", "-o", "/dev/null"]):
                with self.subTest(command=command[0], value=value):
                    status, out, err = tool([*command, "--layout", "a:u8", "--jobs", value], stdin=b"")
                    self.assertEqual((status, out), (1, b""))
                    self.assertEqual(err.decode(), f"real48 {command[0]}: bad --jobs '{value}': {reason}\n")

    def test_a_batch_size_for_tests_is_a_positive_count(self):
        for name, command in (("REAL48_DUMP_BATCH", ["dump", "-", "--layout", "a:u8"]),
                              ("REAL48_LOAD_BATCH", ["load", "-", "--layout", "a:u8", "-o", "/dev/null"])):
            environment = dict(os.environ, **{name: "0"})
            done = subprocess.run([*LAUNCH, *command], input=b"a\n1\n", capture_output=True, env=environment)
            self.assertEqual(done.returncode, 2, done.stderr)
            self.assertIn(f"bad {name}: out of range".encode(), done.stderr)


if __name__ == "__main__":
    unittest.main()
