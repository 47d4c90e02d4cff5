"""End-to-end tests of the built programs: their bytes, their writes and
their statuses on every kind of standard output, and every way a write can
fail; user breaks, run-time error reports, start-up and the images
themselves.

One suite for every platform: a runner per platform starts the programs and
reads them (runner_linux.py; runner_windows.py, under Wine, where
PROGRAMS_PLATFORM is windows), and a case that only one platform's programs
can run is marked only_on that platform."""

import errno
import importlib
import os
import random
import re
import resource
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from runner_linux import (BUILD, EMULATOR, FREESTANDING, LIST_LIBRARIES, OBJDUMP, SANITIZED, SOURCE, Pty,
                          broken_off, invocation, need, pipe_capacity, program, run, source_line, traced_writes,
                          waiting_bytes)

PLATFORM = os.environ.get("PROGRAMS_PLATFORM", "linux")
RUNNER = importlib.import_module("runner_" + PLATFORM)


def only_on(platform):
    """A case that only that platform's programs can run (a fixture, a
    signal or an image format of its own): elsewhere it is not a case of
    the suite at all."""
    def mark(case):
        return case if PLATFORM == platform else None
    return mark

# The programs as the build lists them, each with the lines it must write
# (programs/<name>/expected_output.txt, one per line, without the CR LF).
PROGRAMS = [name for name in os.environ["RUNTIME_PROGRAMS"].split(",") if name]


def expected_lines(name):
    with open(os.path.join(SOURCE, "programs", name, "expected_output.txt"), encoding="utf-8") as text:
        return text.read().splitlines()


LINES = {name: expected_lines(name) for name in PROGRAMS}
SIZES = {name: sum(len(line) + 2 for line in lines) for name, lines in LINES.items()}
REPORT = re.compile(rb"Runtime error (\d{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\.\r\n\Z")
# The report of a divide error, at the end of the output: in segment 0000,
# where the programs' code is (the sanitizers put their relocations ahead of
# the code, which may then start past the first 64 KiB).
DIVIDE_REPORT = rb"Runtime error 200 at " + (rb"[0-9A-F]{4}" if SANITIZED else rb"0000") + rb":[0-9A-F]{4}\.\r\n\Z"


def expected(name):
    return b"".join(line.encode() + b"\r\n" for line in LINES[name])


def blocks(total):
    return [128] * (total // 128) + ([total % 128] if total % 128 else [])


class Output(unittest.TestCase):
    def test_every_kind_of_standard_output(self):
        self.assertIn("personal_data", PROGRAMS, "the build's list of programs")
        for name in LINES:
            for target in RUNNER.OUTPUT_TARGETS:
                with self.subTest(program=name, target=target):
                    status, data = RUNNER.run_program(name, target)
                    self.assertEqual(status, 0)
                    if target != "devnull":
                        self.assertEqual(data, expected(name))
                        self.assertEqual(len(data), SIZES[name])


class Writes(unittest.TestCase):
    def test_one_write_per_line_on_a_character_device(self):
        for name in LINES:
            for target in RUNNER.CHARACTER_DEVICES:
                with self.subTest(program=name, target=target):
                    status, _, sizes = RUNNER.traced(name, target)
                    self.assertEqual(status, 0)
                    self.assertEqual(sizes, [len(line) + 2 for line in LINES[name]])

    def test_blocks_of_128_to_anything_else(self):
        for name in LINES:
            for target in RUNNER.BLOCK_TARGETS:
                with self.subTest(program=name, target=target):
                    status, data, sizes = RUNNER.traced(name, target)
                    self.assertEqual(status, 0)
                    self.assertEqual(data, expected(name))
                    self.assertEqual(sizes, blocks(SIZES[name]))
        self.assertEqual(blocks(len(expected("purchase_summary"))), [128, 33])

    def test_the_put_trace_writes_the_expected_output(self):
        # What the tests learn of each program's puts adds up to its output.
        for name in LINES:
            with self.subTest(program=name):
                self.assertEqual(profile(name).size, SIZES[name])
        # purchase_summary's 128th character lies in the value of its fourth
        # line (characters 117 to 133; the line end follows at 134).
        self.assertEqual(profile("purchase_summary").filling_put_end(1), 134)


def line_ends(name):
    """Where each line of a program's output ends, counted from its start."""
    ends, total = [], 0
    for line in LINES[name]:
        total += len(line) + 2
        ends.append(total)
    return ends


class Profile:
    """What a program does with its standard output, as its put trace tells
    (NAME_puts, tests/programs/put_trace.cpp): where each of its puts ends,
    counted from the start of its output, how much of the output its main
    body writes before the end sequence begins (the rest, its exit
    procedures write) and the code it halts with."""

    def __init__(self, name):
        self.put_ends, offset, self.body_size, self.halt_code = [], 0, None, 0
        for line in RUNNER.put_trace(name):
            word, *numbers = line.split()
            if word == "field":
                for size in map(int, numbers):
                    if size:
                        offset += size
                        self.put_ends.append(offset)
            elif word == "line":
                offset += 2
                self.put_ends.append(offset)
            elif word == "end" and self.body_size is None:
                self.body_size, self.halt_code = offset, int(numbers[0])
        self.size = offset
        if self.body_size is None:
            self.body_size = offset  # main returned: no exit procedure ran after a halt
        self.body_lines = sum(1 for end in line_ends(name) if end <= self.body_size)

    def filling_put_end(self, block):
        """Where the put that fills block n (of 128 characters) ends. A
        failed block sets ioResult, so the statement's later puts and its
        line end are refused: only the rest of that put is still in the
        buffer."""
        return next(end for end in self.put_ends if end >= 128 * block)


PROFILES = {}


def profile(name):
    if name not in PROFILES:
        PROFILES[name] = Profile(name)
    return PROFILES[name]


def exit_output(name):
    """What the program's exit procedures write."""
    return expected(name)[profile(name).body_size:]


def failed_writes(name, device):
    """The sizes of the writes that a program makes when every write fails:
    on a device its first line, the first line of its exit procedures (the
    failure refuses their later ones) and then the report's 33 characters
    one at a time; otherwise its first block, and when that block fails
    inside a statement, the rest of the put that filled it with what the
    exit procedures write at the close, and then the report."""
    ends = line_ends(name)
    if device:
        first_exit_line = [len(LINES[name][profile(name).body_lines]) + 2] if exit_output(name) else []
        return [ends[0]] + first_exit_line + [1] * 33
    if ends[-1] <= 128:
        return [ends[-1]]
    return [128, profile(name).filling_put_end(1) - 128 + len(exit_output(name))] + [1] * 33


class Failures(unittest.TestCase):
    def test_each_failure_ends_with_its_status(self):
        # /dev/full is a character device whose writes fail (ENOSPC; under
        # Wine ERROR_DISK_FULL); a closed standard output fails as a bad
        # handle; a pipe without a reader as a broken pipe. Where the bytes
        # cannot be read back, the writes that strace saw show that nothing
        # comes after a failed final transfer.
        cases = [("full", 160, True), ("closed", 6, False), ("broken-pipe", 160, False)]
        for name in LINES:
            for target, status, device in cases:
                with self.subTest(program=name, target=target):
                    if not RUNNER.TRACES_FAILED_WRITES:
                        self.assertEqual(RUNNER.run_program(name, target)[0], status)
                        continue
                    got, _, sizes = traced_writes(name, target)
                    self.assertEqual(got, status)
                    self.assertEqual(sizes, failed_writes(name, device))
            if PLATFORM != "linux":
                continue
            with self.subTest(program=name, target="file", size_limit=True):
                got, data = run(invocation(name), "file", limit_file_size=True)
                self.assertEqual(got, 101)
                self.assertEqual(data, b"")


def device_status(error):
    return RUNNER.ERROR_STATUS[error][0]


def file_status(error):
    return RUNNER.ERROR_STATUS[error][1]


class FaultSweep(unittest.TestCase):
    """Every write that each program makes, failed in turn with each error."""

    def check_report(self, name, data, code, statement):
        match = REPORT.search(data)
        self.assertIsNotNone(match, data)
        self.assertEqual(int(match.group(1)), code)
        path, _, text = RUNNER.report_line(name, match.group(2), match.group(3))
        self.assertTrue(path.endswith(os.path.join(name, "main.cpp")), path)
        self.assertIn("checkIo()", text, f"statement {statement}")
        return data[:match.start()]

    def test_on_a_character_device(self):
        # Each line is a write of its own (a terminal; under Wine the null
        # device, the bytes those that strace saw).
        # A failed line of the main body is reported once the exit
        # procedures have written theirs; a failed line of an exit procedure
        # refuses its later puts, and the program ends as it would have.
        device = RUNNER.CHARACTER_DEVICES[0]
        for name, n, error in RUNNER.device_fault_cases(LINES):
            lines = [line.encode() + b"\r\n" for line in LINES[name]]
            with self.subTest(program=name, write=n, error=error):
                status, data, _ = RUNNER.traced(name, device, RUNNER.injection(error, n))
                if error == "EINTR":
                    self.assertEqual((status, data), (0, expected(name)))
                    continue
                if n > profile(name).body_lines:
                    self.assertEqual((status, data), (profile(name).halt_code, b"".join(lines[:n - 1])))
                    continue
                self.assertEqual(status, device_status(error))
                before = self.check_report(name, data, status, n)
                self.assertEqual(before, b"".join(lines[:n - 1]) + exit_output(name))

    def test_to_a_file(self):
        for name in LINES:
            whole = expected(name)
            writes = blocks(len(whole))
            for n in range(1, len(writes) + 1):
                for error in RUNNER.ERROR_STATUS:
                    with self.subTest(program=name, write=n, error=error):
                        status, data, _ = RUNNER.traced(name, "file", RUNNER.injection(error, n))
                        self.assertEqual(status, file_status(error))
                        if error == "EINTR":
                            self.assertEqual(data, whole)
                        elif n == len(writes):
                            # The closing transfer: the earlier blocks and nothing more.
                            self.assertEqual(data, whole[:128 * (n - 1)])
                        else:
                            # A block inside a statement: the failed block is lost,
                            # the rest of the put that filled it, still in the buffer,
                            # comes out at the close after what the exit procedures
                            # write, and the report is the last line.
                            end = profile(name).filling_put_end(n)
                            self.assertLessEqual(end, profile(name).body_size,
                                                 "a block filled by an exit procedure")
                            before = self.check_report(name, data, status, n)
                            rest = whole[128 * n:end]
                            self.assertEqual(before, whole[:128 * (n - 1)] + rest + exit_output(name))


def stream_lines():
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ" * 2
    for i in range(400000):
        yield f"{i:6d}{letters[:i % 91 + 10]}\r\n".encode()


def put_ends(limit):
    """Where the puts of the stream end (the number, the letters, the line end),
    counted from its start, up to limit bytes."""
    ends, offset = set(), 0
    for line in stream_lines():
        ends.update((offset + 6, offset + len(line) - 2, offset + len(line)))
        offset += len(line)
        if offset > limit:
            return ends
    return ends


def stream_put_ends(limit):
    """Where the puts of long_stream end, counted from its start, up to limit
    bytes: the blanks ahead of the number, the number, the letters, the line end."""
    ends, offset = set(), 0
    for line in stream_lines():
        number = line[:6].lstrip(b" ")
        ends.update((offset + 6 - len(number), offset + 6, offset + len(line) - 2, offset + len(line)))
        offset += len(line)
        if offset > limit:
            break
    return ends


class UserBreak(unittest.TestCase):
    STREAM = b"".join(stream_lines())

    def test_any_moment_gives_status_255_and_an_exact_prefix(self):
        generator = random.Random(RUNNER.BREAK_SEED)
        for target, attempts in RUNNER.BREAK_TARGETS:
            for attempt in range(attempts):
                delay = generator.uniform(0, RUNNER.BREAK_DELAY)
                quit_key = RUNNER.QUIT_IS_A_BREAK and attempt % 5 == 4
                signal_number = signal.SIGQUIT if quit_key else signal.SIGINT
                with self.subTest(target=target, attempt=attempt, delay=round(delay, 4), signal=signal_number):
                    status, data = RUNNER.interrupt("long_stream", target, delay, signal_number)
                    self.assertEqual(status, 255)
                    self.assertLess(len(data), len(self.STREAM), "the break came after the end")
                    self.assertTrue(self.STREAM.startswith(data), f"not a prefix at {len(data)}")

    def started(self, out, size=1):
        """Waits until the program has written size bytes to the file out."""
        deadline = time.monotonic() + 30
        while os.fstat(out.fileno()).st_size < size and time.monotonic() < deadline:
            time.sleep(0.0005)

    @only_on("linux")
    def test_a_break_ignored_at_start_stays_ignored(self):
        # As a background job of a shell that ignores SIGINT starts it.
        for ignored in (signal.SIGINT, signal.SIGQUIT):
            with self.subTest(signal=ignored), tempfile.TemporaryFile() as out:
                process = subprocess.Popen(invocation("long_stream"), stdout=out,
                                           preexec_fn=lambda: signal.signal(ignored, signal.SIG_IGN))
                self.started(out)
                for _ in range(3):
                    process.send_signal(ignored)
                    time.sleep(0.005)
                status = process.wait(timeout=120)
                out.seek(0)
                self.assertEqual(status, 0)
                self.assertEqual(out.read(), self.STREAM)

    def test_a_second_break_in_an_exit_procedure_starts_the_end_over(self):
        # The first break comes while the body loops without writing; the
        # second takes effect where a put of the exit procedure ends, maybe
        # before its line end, and starts the end over: the next exit
        # procedure writes "last".
        body = b"body\r\n" * 64
        status, data, said = RUNNER.break_in_exit(body)
        self.assertEqual(status, 255, said)
        start = data.find(b"exit\r\n")
        self.assertGreater(start, 0, "no exit procedure ran")
        self.assertEqual(data[:start], body, "only the body before the exit procedure")
        self.assertEqual(data[:len(body) + 6], body + b"exit\r\n")
        self.assertRegex(data[-64:], rb"(?:\d+\r\n)\d*last\r\n\Z")
        self.assertEqual(data.count(b"last"), 1)

    def test_a_break_during_a_blocked_write_loses_nothing(self):
        # The pipe fills and the write of the next block waits; the break comes
        # while it waits. That block, and the rest of the put it belongs to,
        # must still come out once the reader goes on.
        boundaries = put_ends(1 << 20)
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                status, data, capacity = RUNNER.blocked_and_broken_off()
                self.assertEqual(status, 255, f"{len(data)} bytes")
                self.assertTrue(self.STREAM.startswith(data))
                if capacity is not None:
                    self.assertGreater(len(data), capacity, "the waiting block was lost")
                self.assertIn(len(data), boundaries, "the output does not end where a put ended")

    @only_on("windows")
    def test_hundreds_of_breaks_at_random_moments(self):
        # One break each, at a random moment: the program ends with 255, and
        # what came out is the stream up to the end of the put that the
        # break followed, never more, never a byte twice. Some runs get a
        # burst of three breaks: one of them ends the program, the others add nothing.
        generator = random.Random(19)
        runs = [[(1, generator.uniform(0, 0.08))] for _ in range(300)]
        runs += [[(1, generator.uniform(0, 0.05)), (0, 0.002), (0, 0.002)] for _ in range(30)]
        results = RUNNER.many("long_stream", runs)
        ends = stream_put_ends(max(len(data) for _, _, data, _ in results))
        for steps, status, data, said in results:
            with self.subTest(delays=[round(delay, 4) for _, delay in steps]):
                self.assertEqual(status, 255, f"{len(data)} bytes; {said}")
                self.assertLess(len(data), len(self.STREAM), "the break came after the end")
                self.assertTrue(self.STREAM.startswith(data), f"not a prefix at {len(data)}")
                self.assertIn(len(data), ends, "the output does not end where a put ended")

    @only_on("windows")
    def test_a_break_ends_a_program_that_only_computes(self):
        # After its one block, busy_loop calls no service again: the break
        # must still be taken, wherever the computation stands.
        generator = random.Random(23)
        block = b" " * 117 + b"computing\r\n"
        runs = [[(len(block), generator.uniform(0, 0.03))] for _ in range(100)]
        for steps, status, data, said in RUNNER.many("busy_loop", runs):
            with self.subTest(delay=round(steps[0][1], 4)):
                self.assertEqual(status, 255, said)
                self.assertEqual(data, block)


def blocking_signals(*numbers):
    """A preexec_fn that starts the child with the signals blocked, as a
    parent may leave its mask across exec."""
    return lambda: signal.pthread_sigmask(signal.SIG_BLOCK, numbers)


def wait_for(condition, seconds=30):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.001)
    return condition()


def wait_until_waiting(process, places):
    """Waits until the process sleeps in the kernel at one of the places, as
    its /proc/PID/wchan names them; false when it has not in time."""
    def there():
        try:
            with open(f"/proc/{process.pid}/wchan", encoding="ascii") as wchan:
                where = wchan.read()
        except OSError:
            return False
        return any(place in where for place in places)
    return wait_for(there)


PIPE_WRITE = ("pipe_write",)


def read_all(descriptor):
    data = bytearray()
    with os.fdopen(descriptor, "rb") as reader:
        while chunk := reader.read(65536):
            data += chunk
    return bytes(data)


def finish(process, timeout):
    """The status of the process, or None when it has not ended in time (it is killed then)."""
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None


class SignalMask(unittest.TestCase):
    """A parent may start a program with any signals blocked: the frame takes
    the signals of its interrupts all the same."""

    def test_a_divide_error_is_reported_with_its_signal_blocked(self):
        done = subprocess.run(invocation("divide_fault"), stdout=subprocess.PIPE, timeout=60,
                              preexec_fn=blocking_signals(signal.SIGFPE))
        self.assertEqual(done.returncode, 200)
        self.assertRegex(done.stdout, rb"\Abefore\r\n" + DIVIDE_REPORT)

    def test_a_break_ends_the_body_with_its_signal_blocked(self):
        for number in (signal.SIGINT, signal.SIGQUIT):
            with self.subTest(signal=number), tempfile.TemporaryFile() as out:
                process = subprocess.Popen(invocation("long_stream"), stdout=out,
                                           preexec_fn=blocking_signals(signal.SIGINT, signal.SIGQUIT))
                wait_for(lambda: os.fstat(out.fileno()).st_size > 0)
                process.send_signal(number)
                status = finish(process, 120)
                out.seek(0)
                data = out.read()
                self.assertEqual(status, 255)
                self.assertLess(len(data), len(UserBreak.STREAM), "the break waited for the end")
                self.assertTrue(UserBreak.STREAM.startswith(data))

    def test_a_break_in_an_exit_procedure_with_its_signal_blocked(self):
        with tempfile.TemporaryFile() as out:
            process = subprocess.Popen(invocation("break_in_exit"), stdout=out,
                                       preexec_fn=blocking_signals(signal.SIGINT))
            wait_for(lambda: os.fstat(out.fileno()).st_size >= len(b"body\r\n") * 64)
            process.send_signal(signal.SIGINT)
            wait_for(lambda: b"exit\r\n" in os.pread(out.fileno(), 1 << 16, 0))
            process.send_signal(signal.SIGINT)
            status = finish(process, 30)
            out.seek(0)
            data = out.read()
        self.assertEqual(status, 255)
        self.assertTrue(data.startswith(b"body\r\n" * 64 + b"exit\r\n"), data[:400])
        self.assertTrue(data.endswith(b"last\r\n"), data[-64:])


class EndlessWaits(unittest.TestCase):
    """A call that may wait for ever, and the breaks that end it."""

    def test_a_break_ends_an_open_that_waits(self):
        for number in (signal.SIGINT, signal.SIGQUIT):
            with self.subTest(signal=number), tempfile.TemporaryDirectory() as directory:
                fifo = os.path.join(directory, "fifo")
                os.mkfifo(fifo)
                process = subprocess.Popen(invocation("open_named") + [fifo], stdout=subprocess.PIPE)
                self.assertTrue(wait_until_waiting(process, ("wait_for_partner", "fifo_open")),
                                "the open waits for a reader")
                process.send_signal(number)
                status = finish(process, 10)
                self.assertEqual(status, 255, "the first break ends the open")
                self.assertEqual(process.stdout.read(), b"")
                process.stdout.close()

    def full_pipe(self, command, filler=None):
        """Starts command on a pipe that nobody reads, once the pipe is full
        (pre-filled with filler, or by the program itself)."""
        read_end, write_end = os.pipe()
        capacity = pipe_capacity(write_end)
        if filler is not None:
            os.write(write_end, filler(capacity))
        process = subprocess.Popen(command, stdout=write_end)
        os.close(write_end)
        self.assertTrue(wait_for(lambda: waiting_bytes(read_end) + 128 > capacity), "the pipe filled")
        self.assertTrue(wait_until_waiting(process, PIPE_WRITE), "the write waits for room")
        return process, read_end, capacity

    def test_a_second_break_ends_a_write_that_waits(self):
        for number in (signal.SIGINT, signal.SIGQUIT):
            with self.subTest(signal=number):
                process, read_end, capacity = self.full_pipe(invocation("long_stream"))
                process.send_signal(number)
                time.sleep(0.2)
                self.assertIsNone(process.poll(), "the first break lets the write wait for the reader")
                process.send_signal(number)
                status = finish(process, 10)
                data = read_all(read_end)
                self.assertEqual(status, 255, "the second break ends the write")
                self.assertGreaterEqual(len(data), capacity - 128)
                self.assertTrue(UserBreak.STREAM.startswith(data), f"not an exact prefix at {len(data)}")

    def test_a_second_break_ends_the_closing_write_that_waits(self):
        # The pipe is full before the program starts: its one block, written
        # by the end sequence's close, waits.
        process, read_end, capacity = self.full_pipe(invocation("personal_data"),
                                                     filler=lambda capacity: b"f" * capacity)
        process.send_signal(signal.SIGINT)
        time.sleep(0.2)
        self.assertIsNone(process.poll())
        process.send_signal(signal.SIGINT)
        status = finish(process, 10)
        data = read_all(read_end)
        self.assertEqual(status, 255)
        self.assertEqual(data[:capacity], b"f" * capacity)
        self.assertTrue(expected("personal_data").startswith(data[capacity:]))


def report_on_a_full_pipe(test, nonblocking, signals=(), preexec=None):
    """Runs divide_fault with its report waiting on a full pipe, sends each
    of the signals while it waits, then reads the pipe: gives the status and
    what came after the filler."""
    # Filled so that the line before the report fills the pipe up: the
    # report's first character finds it full.
    import fcntl
    read_end, write_end = os.pipe()
    capacity = pipe_capacity(write_end)
    filler = b"f" * (capacity - len(b"before\r\n"))
    os.write(write_end, filler)
    if nonblocking:
        fcntl.fcntl(write_end, fcntl.F_SETFL, fcntl.fcntl(write_end, fcntl.F_GETFL) | os.O_NONBLOCK)
    process = subprocess.Popen(invocation("divide_fault"), stdout=write_end, preexec_fn=preexec)
    os.close(write_end)
    test.assertTrue(wait_for(lambda: waiting_bytes(read_end) == capacity), "the pipe filled")
    # The report's first character waits for room.
    test.assertTrue(wait_until_waiting(process, ("poll",) if nonblocking else PIPE_WRITE), "the report waits")
    for number in signals:
        process.send_signal(number)
        time.sleep(0.1)
        test.assertIsNone(process.poll(), f"signal {number} ended the report")
    data = read_all(read_end)
    status = finish(process, 10)
    test.assertEqual(data[:len(filler)], filler)
    return status, data[len(filler):]


class ReportOutput(unittest.TestCase):
    """The report's characters on an output that is full when they come."""

    def report_on_a_full_pipe(self, nonblocking, breaks=0):
        return report_on_a_full_pipe(self, nonblocking, [signal.SIGINT] * breaks)

    def test_the_report_waits_for_room_on_a_non_blocking_output(self):
        status, data = self.report_on_a_full_pipe(nonblocking=True)
        self.assertEqual(status, 200)
        self.assertRegex(data, rb"\Abefore\r\n" + DIVIDE_REPORT)

    def test_a_sent_divide_signal_while_the_report_is_written_changes_nothing(self):
        if EMULATOR:
            # qemu takes a SIGFPE that another process sends it while the
            # guest holds it back for a fault of its own, and dies of it.
            self.skipTest("the emulator cannot hold back a sent SIGFPE")
        for nonblocking in (False, True):
            with self.subTest(nonblocking=nonblocking):
                status, data = report_on_a_full_pipe(self, nonblocking, [signal.SIGFPE, signal.SIGFPE])
                self.assertEqual(status, 200)
                self.assertRegex(data, rb"\Abefore\r\n" + DIVIDE_REPORT)

    def test_a_break_while_the_report_is_written_changes_nothing(self):
        for nonblocking in (False, True):
            with self.subTest(nonblocking=nonblocking):
                status, data = self.report_on_a_full_pipe(nonblocking, breaks=2)
                self.assertEqual(status, 200)
                self.assertRegex(data, rb"\Abefore\r\n" + DIVIDE_REPORT)


class SmallStack(unittest.TestCase):
    def test_a_divide_error_is_reported_at_any_stack_limit(self):
        # The environment, on the stack at entry, moves the room that is left
        # under the limit. Where the room is too small for the program's own
        # calls it dies before its line is out, with or without a handler;
        # once the line is out (on a terminal, at once), the divide error's
        # handler must still find room, and the report follow.
        reached = 0
        for limit in (8 * 1024, 12 * 1024, 16 * 1024, 32 * 1024):
            for padding in range(0, 7000, 100):
                terminal = Pty()
                status = subprocess.run(invocation("divide_fault"), stdout=terminal.slave, timeout=60,
                                        env={"PADDING": "p" * padding},
                                        preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_STACK,
                                                                              (limit, limit))).returncode
                data = terminal.finish()
                if not data.startswith(b"before\r\n"):
                    continue
                reached += 1
                with self.subTest(limit=limit, padding=padding):
                    self.assertEqual(status, 200)
                    self.assertRegex(data, rb"\Abefore\r\n" + DIVIDE_REPORT)
        self.assertGreater(reached, 70, "too few runs got as far as the division")


def refusing(calls):
    """A preexec_fn that installs a seccomp filter refusing each system call
    of calls (x86-64 numbers) with its errno, and allowing every other."""
    def install():
        import ctypes
        import struct
        libc = ctypes.CDLL(None, use_errno=True)
        load, jump_equal, give = 0x20, 0x15, 0x06  # BPF_LD|BPF_W|BPF_ABS, BPF_JMP|BPF_JEQ|BPF_K, BPF_RET|BPF_K
        audit_arch_x86_64, allow, refuse = 0xC000003E, 0x7FFF0000, 0x00050000
        program = [
            (load, 0, 0, 4),  # the architecture
            (jump_equal, 1, 0, audit_arch_x86_64),
            (give, 0, 0, allow),
            (load, 0, 0, 0),  # the call's number
        ]
        for number, error in calls.items():
            program += [(jump_equal, 0, 1, number), (give, 0, 0, refuse | error)]
        program.append((give, 0, 0, allow))
        code = b"".join(struct.pack("HBBI", *instruction) for instruction in program)
        buffer = ctypes.create_string_buffer(code)

        class Program(ctypes.Structure):
            _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_void_p)]

        filter_program = Program(len(program), ctypes.cast(buffer, ctypes.c_void_p))
        pr_set_no_new_privs, pr_set_seccomp, seccomp_mode_filter = 38, 22, 2
        if libc.prctl(pr_set_no_new_privs, 1, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "PR_SET_NO_NEW_PRIVS")
        if libc.prctl(pr_set_seccomp, seccomp_mode_filter, ctypes.byref(filter_program), 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "PR_SET_SECCOMP")
    return install


ARCH_PRCTL, RT_SIGPROCMASK, MMAP = 158, 14, 9
# Installs a seccomp filter that refuses arch_prctl with EPERM and allows
# every other call.
refuse_arch_prctl = refusing({ARCH_PRCTL: errno.EPERM})


class Sandbox(unittest.TestCase):
    def test_the_filter_refuses_arch_prctl(self):
        # The filter itself: a program on the C library needs the call and cannot start.
        done = subprocess.run(["/bin/true"], preexec_fn=refuse_arch_prctl, timeout=60)
        self.assertNotEqual(done.returncode, 0)

    def test_programs_run_where_arch_prctl_is_refused(self):
        for name in LINES:
            with self.subTest(program=name):
                done = subprocess.run(invocation(name), stdout=subprocess.PIPE, preexec_fn=refuse_arch_prctl,
                                      timeout=60)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stdout, expected(name))
        done = subprocess.run(invocation("divide_fault"), stdout=subprocess.PIPE, preexec_fn=refuse_arch_prctl,
                              timeout=60)
        self.assertEqual(done.returncode, 200)
        self.assertRegex(done.stdout, rb"\Abefore\r\n" + DIVIDE_REPORT)
        smashed = subprocess.run(invocation("stack_guard") + ["smash"], capture_output=True,
                                 preexec_fn=refuse_arch_prctl, timeout=60)
        self.assertEqual(smashed.returncode, -signal.SIGABRT, "the guard still catches an overrun")

    def test_an_end_without_its_own_stack_runs_on_the_main_one(self):
        # Where the ending stack cannot be mapped, the end after a divide
        # error still runs its exit procedure, from where the frame started.
        size = 80000
        done = subprocess.run(invocation("exit_stack") + ["divide", str(size)], stdout=subprocess.PIPE,
                              preexec_fn=refusing({MMAP: errno.ENOMEM}), timeout=60)
        self.assertEqual(done.returncode, 200)
        self.assertRegex(done.stdout, rb"\A" + re.escape(EXIT_STACK_BODY + b"exit%9d\r\n" % table_sum(size)) +
                         DIVIDE_REPORT)

    def test_thread_local_storage_needs_arch_prctl_and_says_so(self):
        # The one call that sets the thread pointer: refused, the program
        # ends before its first use of such storage instead of faulting.
        done = subprocess.run(invocation("thread_storage"), capture_output=True, preexec_fn=refuse_arch_prctl,
                              timeout=60)
        self.assertEqual((done.returncode, done.stdout), (127, b""))
        self.assertEqual(done.stderr, b"thread-local storage: the system refused to set the thread pointer\n")

    def test_thread_local_storage_needs_its_room_and_says_so(self):
        # Its room is mapped: where the system refuses, the program ends
        # before its first use of such storage.
        done = subprocess.run(invocation("thread_storage"), capture_output=True, timeout=60,
                              preexec_fn=refusing({MMAP: errno.ENOMEM}))
        self.assertEqual((done.returncode, done.stdout), (127, b""))
        self.assertEqual(done.stderr, b"thread-local storage: the system refused memory for it\n")


class MaskRefused(unittest.TestCase):
    """A sandbox that refuses the signal-mask call: the frame's handlers do
    not need it."""

    ERRORS = (errno.EPERM, errno.ENOSYS)

    def test_the_filter_refuses_the_mask_call(self):
        check = "import signal; signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGINT])"
        for error in self.ERRORS:
            with self.subTest(error=errno.errorcode[error]):
                done = subprocess.run([sys.executable, "-c", check], capture_output=True,
                                      preexec_fn=refusing({RT_SIGPROCMASK: error}), timeout=60)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(os.strerror(error).encode(), done.stderr)

    def test_a_divide_error_in_an_exit_procedure_starts_the_end_over(self):
        for error in self.ERRORS:
            with self.subTest(error=errno.errorcode[error]):
                done = subprocess.run(invocation("exit_fault"), stdout=subprocess.PIPE, timeout=60,
                                      preexec_fn=refusing({RT_SIGPROCMASK: error}))
                self.assertEqual(done.returncode, 200)
                self.assertRegex(done.stdout, rb"\Abefore\r\nin exit\r\n" + DIVIDE_REPORT)

    def test_breaks_end_the_body_and_start_the_end_over(self):
        for error in self.ERRORS:
            with self.subTest(error=errno.errorcode[error], where="exit procedure"):
                status, data = restarts_by_breaks(self, 3, refusing({RT_SIGPROCMASK: error}))
                self.assertEqual((status, data), (255, b"".join(b"run%5d\r\n" % n for n in range(1, 5))))
            with self.subTest(error=errno.errorcode[error], where="body"):
                status, data = broken_off(invocation("long_stream"), lambda data: len(data) > 0,
                                          preexec=refusing({RT_SIGPROCMASK: error}))
                self.assertEqual(status, 255)
                self.assertTrue(UserBreak.STREAM.startswith(data))

    def test_a_break_or_a_divide_signal_while_the_report_waits_changes_nothing(self):
        for error in self.ERRORS:
            for sent in (signal.SIGINT, signal.SIGFPE):
                with self.subTest(error=errno.errorcode[error], signal=sent):
                    status, data = report_on_a_full_pipe(self, False, [sent, sent],
                                                         refusing({RT_SIGPROCMASK: error}))
                    self.assertEqual(status, 200)
                    self.assertRegex(data, rb"\Abefore\r\n" + DIVIDE_REPORT)


RT_SIGACTION, PRLIMIT64, GETRLIMIT = 13, 302, 97


class CallsRefused(unittest.TestCase):
    """A sandbox that refuses the calls of the start-up's signal handling, or
    the newer call that tells the stack's limit (x86-64's numbers)."""

    def test_a_refused_signal_call_at_start_up_is_a_message_and_a_status(self):
        done = subprocess.run(invocation("divide_fault"), capture_output=True, timeout=60,
                              preexec_fn=refusing({RT_SIGACTION: errno.EPERM}))
        self.assertEqual((done.returncode, done.stdout), (127, b""))
        self.assertEqual(done.stderr, b"signals: the system refused to set the run time's handlers\n")

    def test_the_ending_stack_follows_the_limit_where_prlimit64_is_refused(self):
        # Told by the older call, the limit of 8 MiB; told by neither, 8 MiB
        # whatever the limit: a table of 4 MiB fits, one of 16 MiB overflows.
        for refused, limit in (({PRLIMIT64: errno.EPERM}, 8 << 20),
                               ({PRLIMIT64: errno.EPERM, GETRLIMIT: errno.EPERM}, 64 << 20)):
            def preexec(refused=refused, limit=limit):
                resource.setrlimit(resource.RLIMIT_STACK, (limit, limit))
                refusing(refused)()
            for size in (4 << 20, 16 << 20):
                with self.subTest(refused=sorted(refused), limit=limit, table=size):
                    done = subprocess.run(invocation("exit_stack") + ["divide", str(size)], capture_output=True,
                                          preexec_fn=preexec, timeout=60)
                    if size < 8 << 20:
                        self.assertEqual(done.returncode, 200)
                        self.assertRegex(done.stdout, rb"\A" + re.escape(EXIT_STACK_BODY + b"exit%9d\r\n" %
                                                                         table_sum(size)) + DIVIDE_REPORT)
                    elif SANITIZED:
                        self.assertIn(b"stack-overflow", done.stderr)
                    else:
                        self.assertEqual(done.returncode, -signal.SIGSEGV)
                        self.assertNotIn(b"exit", done.stdout)


class RunTimeErrors(unittest.TestCase):
    def check(self, name, code, marker):
        status, data = RUNNER.run_program(name, "pipe")
        self.assertEqual(status, code)
        self.assertTrue(data.startswith(b"before\r\n"))
        match = REPORT.search(data)
        self.assertIsNotNone(match, data)
        self.assertEqual(match.start(), len(b"before\r\n"))
        self.assertEqual(int(match.group(1)), code)
        self.assertEqual(int(match.group(2), 16), RUNNER.main_segment(name))
        if not RUNNER.SANITIZED:
            # (The sanitizers put their relocations ahead of the code.)
            self.assertEqual(match.group(2), b"0000", "the main body's code is in segment 0000")
        path, _, text = RUNNER.report_line(name, match.group(2), match.group(3))
        self.assertTrue(path.endswith(f"{name}.cpp"), path)
        self.assertIn(marker, text)

    def test_divide_error_reports_200_at_the_division(self):
        self.check("divide_fault", 200, "the divide error")

    def test_real_overflow_reports_205_at_the_multiplication(self):
        self.check("real_overflow", 205, "the overflow")

    def test_a_failed_statement_reports_its_checkio_line(self):
        # The second line of personal_data fails on a character device (a
        # terminal; under Wine the null device).
        status, data, _ = RUNNER.traced("personal_data", RUNNER.CHARACTER_DEVICES[0], "error=EIO:when=2")
        self.assertEqual(status, device_status("EIO"))
        match = REPORT.search(data)
        self.assertIsNotNone(match, data)
        path, number, text = RUNNER.report_line("personal_data", match.group(2), match.group(3))
        with open(os.path.join(SOURCE, "programs", "personal_data", "main.cpp"), encoding="utf-8") as source:
            checks = [i + 1 for i, line in enumerate(source.read().splitlines()) if "checkIo()" in line]
        self.assertEqual(number, checks[1], text)

    @only_on("linux")
    def test_a_divide_error_in_an_exit_procedure_starts_the_end_over(self):
        status, data = run(invocation("exit_fault"), "pipe")
        self.assertEqual(status, 200)
        match = REPORT.search(data)
        self.assertIsNotNone(match, data)
        self.assertEqual(data[:match.start()], b"before\r\nin exit\r\n")
        self.assertEqual(int(match.group(1)), 200)
        path, _, text = source_line(program("exit_fault"), match.group(2), match.group(3))
        self.assertTrue(path.endswith("exit_fault.cpp"), path)
        self.assertIn("the second divide error", text)

    @only_on("linux")
    def test_a_sent_divide_signal_ends_with_200_and_no_report(self):
        with tempfile.TemporaryFile() as out:
            process = subprocess.Popen(invocation("long_stream"), stdout=out)
            deadline = time.monotonic() + 30
            while os.fstat(out.fileno()).st_size == 0 and time.monotonic() < deadline:
                time.sleep(0.0005)
            os.kill(process.pid, signal.SIGFPE)  # as kill -FPE sends it
            status = process.wait(timeout=120)
            out.seek(0)
            data = out.read()
        self.assertEqual(status, 200)
        self.assertLess(len(data), len(UserBreak.STREAM), "the signal came after the end")
        self.assertTrue(UserBreak.STREAM.startswith(data), "no report, only the stream")

    def test_locations_are_the_same_on_every_run(self):
        reports = {RUNNER.run_program("divide_fault", "pipe")[1] for _ in range(5)}
        self.assertEqual(len(reports), 1)


class MainReturn(unittest.TestCase):
    @only_on("linux")
    def test_a_return_from_main_ends_as_halt_does(self):
        # On a pipe the line is still in the buffer when main returns.
        for value, status in [("0", 0), ("7", 7), ("300", 44)]:
            for target in ["pipe", "pty"]:
                with self.subTest(value=value, target=target):
                    self.assertEqual(run(invocation("main_return") + [value], target), (status, b"before\r\n"))

    @only_on("linux")
    def test_a_return_before_start_up_ends_with_the_value(self):
        self.assertEqual(run(invocation("main_return") + ["3", "unstarted"], "pipe"), (3, b""))


    @only_on("windows")
    def test_main_returning_a_value_ends_as_halt_does(self):
        self.assertEqual(RUNNER.run_program("main_returns", "file"), (7, b"returned\r\n"))


class StackGuard(unittest.TestCase):
    def assert_random_guards(self, prefix):
        """Three runs of stack_guard (after the prefix) print three guards, each with a zero low byte."""
        guards = []
        for _ in range(3):
            status, data = run(prefix + invocation("stack_guard"), "pipe")
            self.assertEqual(status, 0)
            guards.append(int(data, 16))
        self.assertEqual(len(set(guards)), 3, "a new guard on every run")
        for guard in guards:
            self.assertEqual(guard & 0xFF, 0, hex(guard))
            self.assertNotEqual(guard, 0)

    def test_the_guard_is_random_with_a_zero_low_byte(self):
        self.assert_random_guards([])

    def test_without_the_random_call_the_guard_comes_from_the_auxiliary_vector(self):
        if not FREESTANDING:
            self.skipTest("hosted build: the C library sets the guard")
        if EMULATOR:
            self.skipTest("strace would see the emulator's system calls, not the program's")
        need("strace", "strace")
        self.assert_random_guards(["strace", "-qq", "-o", "/dev/null", "-e", "trace=getrandom",
                                   "-e", "inject=getrandom:error=ENOSYS"])

    def test_an_overrun_ends_the_process_by_the_abort_signal(self):
        done = subprocess.run(invocation("stack_guard") + ["smash"], capture_output=True, timeout=60)
        if SANITIZED:
            # The sanitizers see the overrun first.
            self.assertNotEqual(done.returncode, 0)
            self.assertRegex(done.stderr, rb"stack-buffer-overflow|out of bounds")
            return
        self.assertEqual(done.returncode, -signal.SIGABRT)
        self.assertIn(b"stack smashing detected", done.stderr)
        self.assertEqual(done.stdout, b"")

    def test_the_relocated_data_is_read_only(self):
        if SANITIZED:
            # AddressSanitizer reports the fault and exits.
            done = subprocess.run(invocation("stack_guard") + ["relro"], capture_output=True, timeout=60)
            self.assertNotEqual(done.returncode, 0)
            self.assertIn(b"SEGV", done.stderr)
            return
        self.assertEqual(run(invocation("stack_guard") + ["relro"], "pipe"), (-signal.SIGSEGV, b""))


class ReadOnlyOutput(unittest.TestCase):
    def test_standard_output_open_only_for_reading_is_access_denied(self):
        # A valid handle without write access: the first line's write fails
        # with code 5, and the report cannot be written either.
        for name in LINES:
            with self.subTest(program=name):
                with open(os.devnull, "rb") as read_only:
                    done = subprocess.run(invocation(name), stdout=read_only, timeout=60)
                self.assertEqual(done.returncode, 5)


class StartUp(unittest.TestCase):
    @only_on("linux")
    def test_a_second_start_loses_nothing(self):
        for target in ("pipe", "pty"):
            with self.subTest(target=target):
                self.assertEqual(run(invocation("second_start"), target), (0, b"first\r\nsecond\r\n"))

    def test_thread_local_storage_in_a_program_of_one_thread(self):
        # Its own value, zeros, an alignment of 64, each changed three times.
        self.assertEqual(RUNNER.run_program("thread_storage", "pipe"), (0, b"counter 44 3 56  0\r\n"))

    def test_a_thread_local_object_with_a_destructor(self):
        # Constructed before its first use, and, as a global's, never destroyed.
        self.assertEqual(RUNNER.run_program("thread_destructor", "pipe"), (0, b"counts 11 22\r\n"))

    @only_on("linux")
    def test_thread_local_storage_larger_than_the_main_stack(self):
        # 32 MiB of it and a value of its own (4-byte aligned), under a main
        # stack limit of 8 MiB, of which the main body then fills 7000 KiB.
        eight_mib = 8 << 20
        for table in (0, 7000):
            with self.subTest(table_kib=table):
                done = subprocess.run(invocation("large_thread_storage") + [str(table)], stdout=subprocess.PIPE,
                                      timeout=60,
                                      preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_STACK,
                                                                            (eight_mib, eight_mib)))
                self.assertEqual((done.returncode, done.stdout), (0, b"large 1 2 18   1\r\n"))

    @only_on("windows")
    def test_main_gets_its_arguments_in_utf_8(self):
        # Wine makes the command line of the host's arguments, quoting them as
        # the system's C run-time libraries split them; each comes back as it
        # was, in UTF-8 (Wine reads the host's arguments in the host's
        # locale's code set).
        arguments = ["a", "b c", 'd"e', "f\\g", "", 'h\\"', "\u00e9t\u00e9", "x\ty"]
        done = subprocess.run([RUNNER.WINE, RUNNER.program("arguments")] + arguments, stdout=subprocess.PIPE,
                              env={**RUNNER.ENV, "LC_ALL": "C.UTF-8"}, timeout=60)
        self.assertEqual(done.returncode, 0)
        lines = b"".join(b"[" + argument.encode() + b"]\r\n" for argument in arguments)
        self.assertEqual(done.stdout, b"%d\r\n" % (len(arguments) + 1) + lines + b"0\r\n")

    def test_constructors_of_globals_run_before_main(self):
        for target in RUNNER.TERMINAL_TARGETS:
            with self.subTest(target=target):
                self.assertEqual(RUNNER.run_program("constructed_global", target), (0, RUNNER.CONSTRUCTED_GLOBAL))

    def test_constructors_of_the_first_priority_write_and_check_as_main_does(self):
        # Each of the three constructors of priority 101 writes its line and
        # checks it, in whatever order the system runs them.
        for target in RUNNER.TERMINAL_TARGETS:
            with self.subTest(target=target):
                status, data = RUNNER.run_program("early_constructors", target)
                self.assertEqual(status, 0)
                lines = data.split(b"\r\n")
                self.assertEqual(lines[-2:], [b"main", b""])
                self.assertEqual(sorted(lines[:-2]), [b"function", b"library", b"object"])


def table_sum(size):
    """What exit_stack's exit procedure writes for a table of size bytes."""
    whole, rest = divmod(size, 256)
    return whole * (255 * 256 // 2) + rest * (rest + 1) // 2


EXIT_STACK_BODY = b"".join(b"body line of the program before its end, number%d\r\n" % i for i in range(3))


class EndStack(unittest.TestCase):
    """Exit procedures run on the program's own stack after every way out,
    and an end that starts over starts from the same place."""

    def test_an_exit_procedure_has_the_stack_it_has_after_halt(self):
        # Tables around the size of the handlers' own stack and beyond it.
        for size in (63964, 64380, 80000):
            exit_line = b"exit%9d\r\n" % table_sum(size)
            for end in ("halt", "divide", "break"):
                with self.subTest(size=size, end=end):
                    command = invocation("exit_stack") + [end, str(size)]
                    if end == "break":
                        # On a terminal each line goes out at once: the
                        # break comes once the whole body is out.
                        status, data = broken_off(command, lambda data: data == EXIT_STACK_BODY, target="pty")
                    else:
                        status, data = run(command, "pipe")
                    self.assertEqual(status, {"halt": 0, "divide": 200, "break": 255}[end])
                    self.assertTrue(data.startswith(EXIT_STACK_BODY + exit_line), data[:400])
                    rest = data[len(EXIT_STACK_BODY + exit_line):]
                    if end == "divide":
                        self.assertRegex(rest, rb"\A" + DIVIDE_REPORT)
                    else:
                        self.assertEqual(rest, b"")

    def test_a_stack_overflow_in_an_exit_procedure_is_the_systems_fault(self):
        # As after halt(0), whatever way the program ends: the process is
        # killed by SIGSEGV, and no report or status pretends otherwise.
        eight_mib = 8 << 20
        for end in ("halt", "divide"):
            with self.subTest(end=end):
                done = subprocess.run(invocation("exit_stack") + [end, str(256 << 20)], stdout=subprocess.PIPE,
                                      timeout=60,
                                      preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_STACK,
                                                                            (eight_mib, eight_mib)),
                                      stderr=subprocess.PIPE)
                if SANITIZED:
                    # AddressSanitizer sees the overflow first, and exits.
                    self.assertNotEqual(done.returncode, 0)
                    self.assertIn(b"stack-overflow", done.stderr)
                else:
                    self.assertEqual(done.returncode, -signal.SIGSEGV)
                self.assertNotIn(b"Runtime error", done.stdout)
                self.assertNotIn(b"exit", done.stdout)

    def test_an_end_started_over_a_thousand_times_by_divide_errors(self):
        # Each run takes 16 KiB of stack: a thousand of them piled up would
        # overflow a stack of 8 MiB, also where the ending stack is the
        # program's own.
        lines = b"".join(b"run%5d\r\n" % n for n in range(1, 1001))
        for way, preexec in {"mapped": None, **unmappable_end_stacks()}.items():
            with self.subTest(way=way):
                done = subprocess.run(invocation("exit_restart") + ["divide", "1000"], stdout=subprocess.PIPE,
                                      preexec_fn=preexec, timeout=60)
                self.assertEqual(done.returncode, 200)
                self.assertTrue(done.stdout.startswith(lines), done.stdout[-200:])
                self.assertRegex(done.stdout[len(lines):], rb"\A" + DIVIDE_REPORT)

    def test_the_hundredth_break_starts_the_end_over_as_the_first(self):
        self.assertEqual(restarts_by_breaks(self, 100), (255, b"".join(b"run%5d\r\n" % n for n in range(1, 102))))

    def test_an_exit_procedure_reads_the_main_bodys_locals_after_any_end(self):
        # Where the ending stack cannot be mapped the end runs on the
        # program's own stack, below every frame the program may still read:
        # the sum of main's table is the same as with the mapping.
        exit_line = b"sum 1999000\r\n"
        for way, preexec in {"mapped": None, **unmappable_end_stacks()}.items():
            with self.subTest(way=way, end="divide"):
                done = subprocess.run(invocation("exit_reads_main") + ["divide"], stdout=subprocess.PIPE,
                                      preexec_fn=preexec, timeout=60)
                self.assertEqual(done.returncode, 200)
                self.assertRegex(done.stdout, rb"\A" + re.escape(exit_line) + DIVIDE_REPORT)
            with self.subTest(way=way, end="break"):
                status, data = broken_off(invocation("exit_reads_main") + ["break"],
                                          lambda data: b"ready\r\n" in data, target="pty", preexec=preexec)
                self.assertEqual((status, data), (255, b"ready\r\n" + exit_line))

    def test_an_exit_procedure_stored_just_before_a_loop_runs_at_the_break(self):
        # The store, and the one the exit procedure makes of itself again,
        # has no reader but the end that the break runs.
        for runs in (1, 3):
            with self.subTest(runs=runs):
                lines = [b"cleanup%2d\r\n" % n for n in range(1, runs + 1)]
                # Each break once the loop runs: the store comes after the
                # line, and the line alone would let a break come before it.
                status, data = broken_at_each(self, invocation("exit_then_loop") + [str(runs)],
                                              [b"looping\r\n"] + lines[:-1], computing=True)
                self.assertEqual((status, data), (255, b"looping\r\n" + b"".join(lines)))


def small_address_space():
    """A preexec_fn: a main stack limit of 8 MiB, and an address space too
    small for a stack of that size beside the program."""
    resource.setrlimit(resource.RLIMIT_STACK, (8 << 20, 8 << 20))
    resource.setrlimit(resource.RLIMIT_AS, (8000 << 10, 8000 << 10))


def unmappable_end_stacks():
    """Where the run can be kept from mapping the ending stack, each way by
    name: a preexec_fn. Not under an emulator or the sanitizers, which need
    the room themselves; the filter refusing mmap only where the program
    needs no loader of the C library (and with x86-64's numbers)."""
    ways = {}
    if not EMULATOR and not SANITIZED:
        ways["address space"] = small_address_space
        if FREESTANDING and os.uname().machine == "x86_64":
            ways["mmap refused"] = refusing({MMAP: errno.ENOMEM})
    return ways


def restarts_by_breaks(test, breaks, preexec=None):
    """Runs exit_restart on a terminal, sending a break each time its exit
    procedure has written its line, until it has had breaks of them: the
    status and the bytes."""
    return broken_at_each(test, invocation("exit_restart") + ["break", str(breaks + 1)],
                          [b"run%5d\r\n" % n for n in range(1, breaks + 1)], preexec)


def user_ticks(process):
    """The clock ticks that the process has run in user space (utime)."""
    with open(f"/proc/{process.pid}/stat", encoding="ascii") as stat:
        return int(stat.read().rsplit(")", 1)[1].split()[11])


def broken_at_each(test, command, marks, preexec=None, computing=False):
    """Runs command on a terminal, sending a break each time the next of the
    marks has been written (and, when computing, once the process has since
    run two clock ticks in user space, which only its loop takes): the status
    and the bytes."""
    terminal = Pty()
    process = subprocess.Popen(command, stdout=terminal.slave, preexec_fn=preexec)
    try:
        for mark in marks:
            test.assertTrue(wait_for(lambda: mark in terminal.data), f"{mark} written")
            if computing:
                ticks = user_ticks(process)
                test.assertTrue(wait_for(lambda: user_ticks(process) >= ticks + 2), f"computing after {mark}")
            process.send_signal(signal.SIGINT)
        status = finish(process, 30)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    return status, terminal.finish()


class Constructors(unittest.TestCase):
    """The frame is in place before the constructors of globals run: what a
    constructor does with the run time is what the main body would get."""

    def test_a_constructors_unchecked_write_comes_out_and_main_goes_on(self):
        for target in ("pipe", "pty"):
            with self.subTest(target=target):
                self.assertEqual(run(invocation("constructor_use") + ["write"], target),
                                 (0, b"constructor\r\nmain\r\n"))

    def check_located(self, data, code, marker, name="constructor_use"):
        match = REPORT.search(data)
        self.assertIsNotNone(match, data)
        self.assertEqual(int(match.group(1)), code)
        path, _, text = source_line(program(name), match.group(2), match.group(3))
        self.assertTrue(path.endswith(name + ".cpp"), path)
        self.assertIn(marker, text)
        return match.group(0)

    def test_a_constructors_divide_error_is_reported_at_the_same_place_on_every_run(self):
        reports = set()
        for _ in range(3):
            status, data = run(invocation("constructor_use") + ["divide"], "pipe")
            self.assertEqual(status, 200)
            self.assertTrue(data.startswith(b"constructor\r\n"), data)
            reports.add(self.check_located(data, 200, "the constructor's divide error"))
        self.assertEqual(len(reports), 1, reports)

    def test_a_constructors_failed_write_is_reported_at_the_same_place_on_every_run(self):
        reports = set()
        for _ in range(3):
            status, data, _ = traced_writes("constructor_use", "pty", "error=EIO:when=1", ["check"])
            self.assertEqual(status, 160)
            reports.add(self.check_located(data, 160, "the constructor's check"))
        self.assertEqual(len(reports), 1, reports)

    def test_a_break_ends_a_constructor_as_it_ends_main(self):
        command = invocation("constructor_use") + ["loop"]
        status, data = broken_off(command, lambda data: b"constructor\r\n" in data, target="pty")
        self.assertEqual((status, data), (255, b"constructor\r\n"))

    def test_constructors_of_the_first_priority_are_the_main_bodys_alike(self):
        # A function's constructor of priority 101 (the first of each file's
        # constructors to run), an object's of the same priority in another
        # file and one in a static library linked after both.
        early = b"function\r\nobject\r\nlibrary\r\n"
        for target in ("pipe", "pty"):
            with self.subTest(mode="write", target=target):
                self.assertEqual(run(invocation("early_constructors") + ["write"], target), (0, early + b"main\r\n"))
        reports = set()
        for _ in range(3):
            with self.subTest(mode="divide"):
                status, data = run(invocation("early_constructors") + ["divide"], "pipe")
                self.assertEqual(status, 200)
                self.assertTrue(data.startswith(b"function\r\n"), data)
                reports.add(self.check_located(data, 200, "the early divide error", "early_constructors"))
        self.assertEqual(len(reports), 1, reports)
        with self.subTest(mode="loop"):
            command = invocation("early_constructors") + ["loop"]
            status, data = broken_off(command, lambda data: b"function\r\n" in data, target="pty")
            self.assertEqual((status, data), (255, b"function\r\n"))


def readelf(options, name):
    return subprocess.run(["readelf", "-W"] + options + [program(name)], capture_output=True, text=True,
                          check=True).stdout


class Linking(unittest.TestCase):
    @only_on("linux")
    def test_programs_are_hardened(self):
        for name in LINES:
            with self.subTest(program=name):
                self.assertIn("DYN (Position-Independent Executable file)", readelf(["-h"], name))
                self.assertIn("BIND_NOW", readelf(["-d"], name))
                segments = readelf(["-l"], name)
                # Every program is linked with RELRO, relocated data or not.
                self.assertIn("GNU_RELRO", segments)
                self.assertRegex(segments, r"GNU_STACK( +\S+){5} +RW ", "the stack is not executable")
                self.assertNotRegex(segments, r"LOAD( +\S+){5} +RWE ", "no segment is writable and executable")
                self.assertIn("__stack_chk_fail", readelf(["-s"], name), "stack protector")

    @only_on("linux")
    def test_relocated_data_keeps_its_protection(self):
        # stack_guard keeps tables of pointers, hence relocations, on purpose.
        self.assertNotIn("no relocations", readelf(["-r"], "stack_guard"))
        self.assertIn("GNU_RELRO", readelf(["-l"], "stack_guard"))

    @only_on("linux")
    def test_freestanding_programs_stand_alone(self):
        if not FREESTANDING:
            self.skipTest("hosted build: the programs are on the C library")
        for name in list(LINES) + ["divide_fault", "real_overflow", "main_return"]:
            with self.subTest(program=name):
                segments = readelf(["-l"], name)
                self.assertNotIn("INTERP", segments, "no interpreter")
                self.assertNotIn("TLS", segments, "no thread storage to set up")
                self.assertNotIn("(NEEDED)", readelf(["-d"], name), "no shared library")
                imported = [line for line in readelf(["--dyn-syms"], name).splitlines()
                            if re.search(r"\bUND\b", line) and not re.match(r"\s*0:", line)]
                self.assertEqual(imported, [], "no imported symbol")
                types = re.findall(r"^[0-9a-f]+\s+[0-9a-f]+\s+(R_\w+)", readelf(["-r"], name), re.M)
                self.assertEqual(set(types) - {"R_X86_64_RELATIVE", "R_AARCH64_RELATIVE"}, set(),
                                 "relative relocations only")

    @only_on("linux")
    def test_memory_functions_do_not_call_themselves(self):
        if not FREESTANDING:
            self.skipTest("hosted build: the memory functions are the C library's")
        functions = ["memcpy", "memmove", "memset", "memcmp"]
        for name in functions:
            with self.subTest(function=name):
                code = subprocess.run([OBJDUMP, "-d", f"--disassemble={name}", program("purchase_summary")],
                                      capture_output=True, text=True, check=True).stdout
                if f"<{name}>:" not in code:
                    continue  # not linked in: nothing called it
                self.assertNotRegex(code, r"\b(call|jmp|b|bl)q?\s+[0-9a-f]+ <(" + "|".join(functions) + ")>",
                                    code)

    @only_on("linux")
    def test_sources_are_compiled_fortified(self):
        # No call of the run time has a size the compiler can check, so no
        # checked function shows in the programs: the flag is read from the build.
        import json
        with open(os.path.join(BUILD, "compile_commands.json"), encoding="utf-8") as commands:
            entries = json.load(commands)
        runtime = [entry for entry in entries if "/runtime/" in entry["file"] or "/programs/" in entry["file"]]
        self.assertTrue(runtime)
        for entry in runtime:
            command = entry.get("command", " ".join(entry.get("arguments", [])))
            # Checked functions need the optimiser: the last -O flag decides.
            levels = re.findall(r"(?:^|\s)-O(\w*)", command)
            if levels and levels[-1] != "0" and not SANITIZED:
                self.assertIn("-D_FORTIFY_SOURCE=2", command, entry["file"])
            if re.search(r"/runtime/platform/linux/(x86_64/|aarch64/)?start\.cpp$", entry["file"]):
                # The start-up runs before the guard is in place.
                self.assertIn("-fno-stack-protector", command, entry["file"])
            else:
                self.assertIn("-fstack-protector-strong", command, entry["file"])

    @only_on("linux")
    def test_no_program_loads_the_cpp_runtime_library(self):
        # Nor does one with a thread-local object whose type has a destructor.
        for name in list(LINES) + ["thread_destructor"]:
            with self.subTest(program=name):
                needed = subprocess.run(["readelf", "-d", program(name)], capture_output=True, text=True).stdout
                libraries = re.findall(r"Shared library: \[([^\]]+)\]", needed)
                header = subprocess.run(["readelf", "-h", program(name)], capture_output=True, text=True).stdout
                # On aarch64 the stack protector's guard is the loader's.
                loader = ["ld-linux-aarch64.so.1"] if "AArch64" in header else []
                self.assertEqual(libraries, [] if FREESTANDING else ["libc.so.6"] + loader)
                loaded = subprocess.run(LIST_LIBRARIES + [program(name)], capture_output=True, text=True)
                self.assertNotIn("libstdc++", loaded.stdout + loaded.stderr)

    # The Windows images, read with the mingw-w64 binutils.
    WINDOWS_PROGRAMS = list(LINES) + ["long_stream", "divide_fault", "real_overflow", "thread_storage",
                                      "thread_destructor"]

    def headers(self, name):
        return subprocess.run([RUNNER.tool("objdump"), "-p", RUNNER.program(name)], capture_output=True, text=True,
                              check=True).stdout

    @only_on("windows")
    def test_console_programs_that_import_kernel32_only(self):
        for name in self.WINDOWS_PROGRAMS:
            with self.subTest(program=name):
                headers = self.headers(name)
                self.assertEqual(re.findall(r"DLL Name: (\S+)", headers), ["KERNEL32.dll"])
                self.assertRegex(headers, r"Subsystem\s+00000003")  # the console
                characteristics = re.search(r"DllCharacteristics\s+([0-9a-f]+)", headers).group(1)
                self.assertEqual(int(characteristics, 16) & 0x0160, 0x0160, "relocatable, high entropy, NX")

    @only_on("windows")
    def test_the_entry_point_is_the_run_times_own(self):
        for name in self.WINDOWS_PROGRAMS:
            with self.subTest(program=name):
                entry = int(re.search(r"AddressOfEntryPoint\s+([0-9a-f]+)", self.headers(name)).group(1), 16)
                symbols = subprocess.run([RUNNER.tool("nm"), RUNNER.program(name)], capture_output=True, text=True,
                                         check=True).stdout
                start = int(re.search(r"^([0-9a-f]+) T runtimeStart$", symbols, re.M).group(1), 16)
                self.assertEqual(RUNNER.image_base(RUNNER.program(name)) + entry, start)

    @only_on("windows")
    def test_the_stack_protector_guards_the_programs(self):
        # Unused sections are dropped at the link, so the check routine is
        # there only when guarded code calls it.
        for name in LINES:
            with self.subTest(program=name):
                symbols = subprocess.run([RUNNER.tool("nm"), RUNNER.program(name)], capture_output=True, text=True,
                                         check=True).stdout
                self.assertRegex(symbols, r"(?m) T __stack_chk_fail$")

    @only_on("windows")
    def test_the_memory_functions_of_the_library_do_not_call_themselves(self):
        library = os.path.join(BUILD, "runtime", "libruntime.a")
        code = subprocess.run([RUNNER.tool("objdump"), "-d", library], capture_output=True, text=True,
                              check=True).stdout
        names = ("memcpy", "memmove", "memset", "memcmp")
        bodies = re.findall(r"^[0-9a-f]+ <(\w+)>:\n(.*?)(?=\n\n|\Z)", code, re.M | re.S)
        found = {name: body for name, body in bodies if name in names}
        self.assertEqual(sorted(found), sorted(names))
        for name, body in found.items():
            with self.subTest(function=name):
                self.assertNotRegex(body, r"(call|jmp)\s+[0-9a-f]+ <(memcpy|memmove|memset|memcmp)>")

    @only_on("windows")
    def test_each_program_is_at_most_16_kib_stripped(self):
        with tempfile.TemporaryDirectory() as directory:
            for name in LINES:
                with self.subTest(program=name):
                    stripped = os.path.join(directory, name + ".exe")
                    subprocess.run([RUNNER.tool("strip"), "-o", stripped, RUNNER.program(name)], check=True)
                    self.assertLessEqual(os.path.getsize(stripped), 16 * 1024)


class Platform(unittest.TestCase):
    """The Windows platform layer's own checks, in a process of their own."""

    @only_on("windows")
    def test_the_in_process_checks_pass(self):
        with tempfile.TemporaryDirectory() as directory:
            done = subprocess.run([RUNNER.WINE, RUNNER.program("platform_windows_test")], cwd=directory,
                                  env=RUNNER.ENV, capture_output=True, timeout=120)
            report = done.stderr.decode(errors="replace")
            self.assertEqual(done.returncode, 0, report)
            self.assertIn("all checks passed", report)


if __name__ == "__main__":
    unittest.main()
