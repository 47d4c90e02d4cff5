"""real48 dump and load on many jobs against one job: the same bytes out,
the same first failure, the same stops. Small batches (REAL48_DUMP_BATCH
records, REAL48_LOAD_BATCH bytes of rows) put batch edges on quoted line
ends, on bad cells and between a template's records."""

import concurrent.futures
import os
import random
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from test_real48_tool import LAUNCH

SIZES = {"real48": 6, "i8": 1, "u8": 1, "i16": 2, "u16": 2, "i32": 4, "u32": 4, "i64": 8, "f32": 4, "f64": 8,
         "f80": 10, "bool": 1, "char": 1, "string[5]": 6, "chars[3]": 3, "hex[2]": 2}
TYPES = ["real48", "i8", "u8", "i16", "u16", "i32", "u32", "i64", "f32", "f64", "f80", "bool", "char",
         "string[5]", "chars[3]", "hex[2]"]


def batch_environment(batch=None, load_batch=None):
    """The environment with the batch sizes given, the others unset."""
    environment = dict(os.environ)
    environment.pop("REAL48_DUMP_BATCH", None)
    environment.pop("REAL48_LOAD_BATCH", None)
    if batch is not None:
        environment["REAL48_DUMP_BATCH"] = str(batch)
    if load_batch is not None:
        environment["REAL48_LOAD_BATCH"] = str(load_batch)
    return environment


def tool(arguments, batch=None, load_batch=None, stdin=None):
    """Status, standard output and standard error (bytes) of one run; stdin
    is bytes or an open file."""
    given = {"input": stdin} if stdin is None or isinstance(stdin, bytes) else {"stdin": stdin}
    done = subprocess.run([*LAUNCH, *arguments], **given, capture_output=True,
                          env=batch_environment(batch, load_batch), timeout=120)
    return done.returncode, done.stdout, done.stderr


def paced(arguments, pieces, batch=None, load_batch=None):
    """Status, standard output and standard error (bytes) of one run whose
    standard input is a pipe that a writer fills with pieces, each a pair
    of bytes and the seconds it waits after them, so that the reads find
    the pipe empty between pieces."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen([*LAUNCH, *arguments], stdin=subprocess.PIPE, stdout=out, stderr=err,
                                   env=batch_environment(batch, load_batch))

        def feed():
            try:
                for piece, pause in pieces:
                    process.stdin.write(piece)
                    process.stdin.flush()
                    time.sleep(pause)
            except BrokenPipeError:
                pass  # the tool stopped reading: its status says why
            finally:
                try:
                    process.stdin.close()
                except BrokenPipeError:
                    pass

        writer = threading.Thread(target=feed)
        writer.start()
        status = process.wait(timeout=120)
        writer.join()
        out.seek(0)
        err.seek(0)
        return status, out.read(), err.read()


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


class Outcomes(unittest.TestCase):
    """Outcomes of the tool, (status, output, error), compared at once: a
    mismatch names the part and the first byte that differs, where the diff
    that unittest makes of two tuples of long bytes takes minutes."""

    def setUp(self):
        self.addTypeEqualityFunc(tuple, self.assert_same_outcome)

    def assert_same_outcome(self, got, expected, msg=None):
        if got == expected:
            return
        if len(got) != len(expected):
            self.fail(self._formatMessage(msg, f"{len(got)} parts against {len(expected)}: {got!r:.200}"))
        for part, (one, other) in enumerate(zip(got, expected)):
            if one != other:
                if not isinstance(one, bytes) or not isinstance(other, bytes):
                    self.fail(self._formatMessage(msg, f"part {part}: {one!r:.200} != {other!r:.200}"))
                at = next((i for i, (a, b) in enumerate(zip(one, other)) if a != b), min(len(one), len(other)))
                self.fail(self._formatMessage(msg, f"part {part}: {len(one)} bytes against {len(other)}, the first "
                                                   f"difference at byte {at}: {one[at:at + 60]!r} against "
                                                   f"{other[at:at + 60]!r}"))


class SameBytesOnManyJobs(Outcomes):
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


class SameFailureOnManyJobs(Outcomes):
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


def i64s(*values):
    """The records of a layout of i64 columns holding the values."""
    return b"".join(value.to_bytes(8, "little", signed=True) for value in values)


def in_pieces(generator, text, longest=300, pauses=(0, 0, 0.001, 0.003)):
    """The text cut into pieces of 1 to longest bytes, each with a pause of the seed's choosing."""
    pieces = []
    at = 0
    while at < len(text):
        size = generator.randint(1, longest)
        pieces.append((text[at:at + size], generator.choice(pauses)))
        at += size
    return pieces


def paced_load(directory, layout, pieces, *options, load_batch=None):
    """Status, standard error and the file made (None for none) of a load
    from standard input in pieces, into the folder's out.dat."""
    target = os.path.join(directory, "out.dat")
    if os.path.exists(target):
        os.remove(target)
    status, _, err = paced(["load", "-", "--layout", layout, "-o", target, *options], pieces, load_batch=load_batch)
    return status, err, contents(target)


class InputAtItsOwnPace(unittest.TestCase):
    """Input that a pipe delivers in pieces with pauses between them: a row
    is one row however its reads come, a record one record, the start of
    the input where the input starts."""

    def test_a_row_sent_in_pieces_with_pauses_is_one_row(self):
        digits = [(b"%d" % digit, 0.02) for digit in range(2, 10)]
        eight = ",".join(f"{name}:i64" for name in "abcdefgh")
        cases = [
            ("c:i64", [], [(b"c\n1", 0.02), *digits, (b"\n", 0)], i64s(123456789)),
            ("c:i64", ["--format", "jsonl"], [(b'{"c":1', 0.02), *digits, (b"}\n", 0)], i64s(123456789)),
            # A CSV row written one cell at a time.
            (eight, [], [(b"a,b,c,d,e,f,g,h\n", 0.02), *[(b"%d," % k, 0.02) for k in range(1, 8)], (b"8\n", 0)],
             i64s(*range(1, 9))),
            # A quoted cell whose line ends and doubled quotes come in pieces.
            ("str:string[20]", [], [(b"str\n", 0.02), (b'"a\n""b', 0.02), (b'"",\n', 0.02), (b'c"', 0.02), (b"\n", 0)],
             bytes([8]) + b'a\n"b",\nc' + bytes(12)),
        ]
        with tempfile.TemporaryDirectory() as directory:
            for layout, options, pieces, records in cases:
                for jobs in ("1", "7"):
                    with self.subTest(options=options, layout=layout, jobs=jobs):
                        status, err, made = paced_load(directory, layout, pieces, "--jobs", jobs, *options)
                        self.assertEqual((status, err, made), (0, b"", records))

    def test_a_row_longer_than_the_largest_batch_is_refused_as_too_long(self):
        # Sent a mebibyte at a time: never cut into two rows.
        long = b"1" * ((1 << 25) + 100)
        cases = [([], b"c\n" + long + b"\n", b"line 2: a record longer than 16777216 bytes"),
                 (["--format", "jsonl"], b'{"c":' + long + b"}\n", b"line 1: a line longer than 16777216 bytes")]
        with tempfile.TemporaryDirectory() as directory:
            for options, text, reason in cases:
                pieces = [(text[at:at + (1 << 20)], 0.001) for at in range(0, len(text), 1 << 20)]
                for jobs in ("1", "7"):
                    with self.subTest(options=options, jobs=jobs):
                        status, err, made = paced_load(directory, "c:i64", pieces, "--jobs", jobs, *options)
                        self.assertEqual((status, err, made), (1, b"real48 load: standard input: " + reason + b"\n",
                                                               None))

    def test_records_larger_than_a_read_through_a_pipe_on_many_jobs(self):
        # Records of 1 MiB and a byte, gathered column by column, sent three
        # quarters of a record at a time: each pause falls inside a record.
        size = (1 << 20) + 1
        records = b"".join(bytes([k]) + bytes(size - 2) + bytes([k]) for k in range(4))
        arguments = ["dump", "-", "--record-size", str(size), "--column", "u8@0:first", "--column",
                     f"u8@{size - 1}:last"]
        expected = b"record,first,last\n" + b"".join(b"%d,%d,%d\n" % (k, k, k) for k in range(4))
        pieces = [(records[at:at + size * 3 // 4], 0.03) for at in range(0, len(records), size * 3 // 4)]
        for jobs in ("1", "2", "7"):
            with self.subTest(jobs=jobs, paced=True):
                self.assertEqual(paced([*arguments, "--jobs", jobs], pieces), (0, expected, b""))
            for attempt in range(3):
                with self.subTest(jobs=jobs, paced=False, attempt=attempt):
                    self.assertEqual(tool([*arguments, "--jobs", jobs], stdin=records), (0, expected, b""))

    def test_a_byte_order_mark_is_passed_over_only_at_the_start_at_every_batch_size(self):
        mark = b"\xef\xbb\xbf"
        cases = [
            (["--format", "jsonl"], b'\n' + mark + b'{"c":1}\n', 1, b"line 2: a line that is not a JSON object"),
            ([], b"c\n" + mark + b"1\n", 1, b"line 2, column 'c': not an integer"),
            (["--format", "jsonl"], mark + b'{"c":1}\n', 0, b""),
            ([], mark + b"c\n1\n", 0, b""),
        ]
        with tempfile.TemporaryDirectory() as directory:
            for options, text, status, reason in cases:
                for load_batch in (None, 1, 2, 3, 4):
                    for pieces in ([(text, 0)], [(text[at:at + 1], 0.003) for at in range(len(text))]):
                        with self.subTest(text=text, load_batch=load_batch, pieces=len(pieces)):
                            outcome = paced_load(directory, "c:u8", pieces, *options, load_batch=load_batch)
                            if status == 0:
                                self.assertEqual(outcome, (0, b"", b"\x01"))
                            else:
                                self.assertEqual(outcome, (1, b"real48 load: standard input: " + reason + b"\n",
                                                           None))

    def test_seven_jobs_give_what_one_job_gives_on_input_in_small_pieces_at_random_pauses(self):
        # Whatever the pieces and pauses, the bytes, the status and the
        # message are those of the whole input on one job. The seeds run
        # side by side, each in a folder of its own.
        def outcomes(directory, seed):
            """What each case of the seed is, what it gave and what the whole input on one job gives."""
            os.mkdir(directory)
            found = []
            generator = random.Random(seed)
            layout, records, data = case_file(directory, seed)
            arguments = ["dump", "-", "--layout", layout]
            alone = tool([*arguments, "--jobs", "1"], stdin=records)
            for jobs, batch in (("1", None), ("7", None), ("7", 1), ("7", 3)):
                pieces = in_pieces(generator, records)
                found.append(({"seed": seed, "command": "dump", "jobs": jobs, "batch": batch},
                              paced([*arguments, "--jobs", jobs], pieces, batch=batch), alone))
            for form, template in (("csv", []), ("jsonl", []), ("csv", ["--template", data]),
                                   ("jsonl", ["--template", data])):
                _, rows, _ = tool(["dump", data, "--layout", layout, "--format", form, "--encoding", "latin1"])
                options = ["--format", form, "--encoding", "latin1", *template]
                whole = paced_load(directory, layout, [(rows, 0)], "--jobs", "1", *options)
                for jobs, load_batch in (("1", None), ("7", None), ("7", 7), ("7", 64)):
                    pieces = in_pieces(generator, rows)
                    found.append(({"seed": seed, "command": "load", "form": form, "template": bool(template),
                                   "jobs": jobs, "load_batch": load_batch},
                                  paced_load(directory, layout, pieces, "--jobs", jobs, *options,
                                             load_batch=load_batch), whole))
            return found

        with tempfile.TemporaryDirectory() as directory:
            with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
                seeds = list(pool.map(lambda seed: outcomes(os.path.join(directory, str(seed)), seed), range(6)))
        for found in seeds:
            for case, outcome, expected in found:
                with self.subTest(**case):
                    self.assertEqual(outcome, expected)


class StopsAndOptions(Outcomes):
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

    def test_a_batch_size_for_tests_has_an_upper_bound(self):
        # The largest is taken; one more, or 2^40, is a usage error, not a
        # run out of memory.
        for name, most, command in (("REAL48_DUMP_BATCH", 65536, ["dump", "-", "--layout", "a:u8"]),
                                    ("REAL48_LOAD_BATCH", 33554432, ["load", "-", "--layout", "a:u8", "-o", "-"])):
            for value, status in ((most, 0), (most + 1, 2), (1 << 40, 2)):
                with self.subTest(name=name, value=value):
                    environment = dict(os.environ, **{name: str(value)})
                    done = subprocess.run([*LAUNCH, *command], input=b"a\n1\n", capture_output=True,
                                          env=environment)
                    self.assertEqual(done.returncode, status, done.stderr)
                    if status == 2:
                        self.assertEqual(done.stderr.decode(), f"real48 {command[0]}: bad {name}: "
                                                               f"out of range 1 to {most}\n")


if __name__ == "__main__":
    unittest.main()
