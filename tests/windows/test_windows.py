"""The Windows programs under Wine, end to end: their bytes, their writes
and their statuses on a file, a pipe and the null device, every write failed
in turn, user breaks, run-time error reports, the images themselves, and the
platform layer's own in-process checks."""

import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor
import unittest

import wine_session

# The programs' lines and the shapes of the output are the Linux tests' own.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "programs"))
from test_programs import LINES, REPORT, blocks, expected, put_ends, stream_lines  # noqa: E402

BIN = os.environ["PROGRAMS_BIN"]
SOURCE = os.environ["SOURCE_DIR"]
TRIPLET = "x86_64-w64-mingw32"
WINE = wine_session.loader()
ENV = wine_session.environment()


def program(name):
    return os.path.join(BIN, name + ".exe")


def tool(name):
    return f"{TRIPLET}-{name}"


def run(name, target, timeout=60):
    """Runs the program under Wine with standard output on target: "file",
    "pipe", "null", "full", "closed" or "broken-pipe". Gives the status and
    the bytes that arrived."""
    command = [WINE, program(name)]
    if target == "file":
        with tempfile.NamedTemporaryFile() as out:
            status = subprocess.run(command, stdout=out, env=ENV, timeout=timeout).returncode
            out.seek(0)
            return status, out.read()
    if target == "null":
        with open(os.devnull, "wb") as null:
            return subprocess.run(command, stdout=null, env=ENV, timeout=timeout).returncode, b""
    if target == "pipe":
        done = subprocess.run(command, stdout=subprocess.PIPE, env=ENV, timeout=timeout)
        return done.returncode, done.stdout
    if target == "full":
        with open("/dev/full", "wb") as full:
            return subprocess.run(command, stdout=full, env=ENV, timeout=timeout).returncode, b""
    if target == "closed":
        return subprocess.run(command, stdout=subprocess.DEVNULL, env=ENV, timeout=timeout,
                              preexec_fn=lambda: os.close(1)).returncode, b""
    if target == "broken-pipe":
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            return subprocess.run(command, stdout=write_end, env=ENV, timeout=timeout).returncode, b""
        finally:
            os.close(write_end)
    raise ValueError(target)


def traced(name, target, inject=None):
    """The run under strace, which tells the program's writes from Wine's own
    by the path of standard output: a temporary file, or /dev/null. Gives the
    status, the bytes that the writes moved (on a file, the file's contents)
    and the sizes of the writes asked for."""
    strace = wine_session.find("strace", [], "strace")
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "out") if target == "file" else os.devnull
        trace = os.path.join(directory, "trace")
        command = [strace, "-f", "-qq", "-y", "-P", path, "-e", "trace=write", "-e", "signal=none",
                   "-xx", "-s", "256", "-o", trace]
        if inject:
            command += ["-e", f"inject=write:{inject}"]
        command += [WINE, program(name)]
        with open(path, "wb") as out:
            status = subprocess.run(command, stdout=out, env=ENV, timeout=60).returncode
        moved = bytearray()
        sizes = []
        with open(trace, encoding="latin-1") as lines:
            for line in lines:
                match = re.search(r'write\(\d+<[^>]*>, "((?:\\x[0-9a-f]{2})*)"(?:\.\.\.)?, (\d+)\)\s+= (-?\d+)', line)
                if match:
                    sizes.append(int(match.group(2)))
                    done = int(match.group(3))
                    if done > 0:
                        moved += bytes.fromhex(match.group(1).replace("\\x", ""))[:done]
        if target == "file":
            with open(path, "rb") as out:
                data = out.read()
            assert data == bytes(moved), "the file holds what the writes moved"
        return status, bytes(moved), sizes


def image_base(executable):
    headers = subprocess.run([tool("objdump"), "-p", executable], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^ImageBase\s+([0-9a-fA-F]+)$", headers, re.M).group(1), 16)


LINE_CACHE = {}


def source_line(executable, segment, offset):
    """The file, number and text of the source line at a reported location:
    the image base plus the offset is the address for addr2line."""
    key = (executable, segment, offset)
    if key not in LINE_CACHE:
        address = hex(image_base(executable) + (int(segment, 16) << 16) + int(offset, 16))
        text = subprocess.run([tool("addr2line"), "-e", executable, address],
                              capture_output=True, text=True, check=True).stdout.strip()
        path, _, number = text.rpartition(":")
        number = int(number.split()[0])
        with open(path, encoding="utf-8") as source:
            LINE_CACHE[key] = (path, number, source.read().splitlines()[number - 1])
    return LINE_CACHE[key]


class Output(unittest.TestCase):
    def test_the_bytes_on_a_file_a_pipe_and_the_null_device(self):
        for name in LINES:
            for target in ("file", "pipe", "null"):
                with self.subTest(program=name, target=target):
                    status, data = run(name, target)
                    self.assertEqual(status, 0)
                    if target != "null":
                        self.assertEqual(data, expected(name))


class Writes(unittest.TestCase):
    def test_blocks_of_128_to_a_file(self):
        for name in LINES:
            with self.subTest(program=name):
                status, data, sizes = traced(name, "file")
                self.assertEqual(status, 0)
                self.assertEqual(data, expected(name))
                self.assertEqual(sizes, blocks(len(expected(name))))
        self.assertEqual(blocks(len(expected("purchase_summary"))), [128, 33])

    def test_one_write_per_line_to_the_null_device(self):
        for name in LINES:
            with self.subTest(program=name):
                status, _, sizes = traced(name, "null")
                self.assertEqual(status, 0)
                self.assertEqual(sizes, [len(line) + 2 for line in LINES[name]])


class Failures(unittest.TestCase):
    def test_each_failure_ends_with_its_status(self):
        # /dev/full is a character device whose writes fail with
        # ERROR_DISK_FULL; a closed standard output fails with
        # ERROR_INVALID_HANDLE; a pipe without a reader with
        # ERROR_PIPE_NOT_CONNECTED.
        cases = [("full", 160), ("closed", 6), ("broken-pipe", 160)]
        for name in LINES:
            for target, wanted in cases:
                with self.subTest(program=name, target=target):
                    status, _ = run(name, target)
                    self.assertEqual(status, wanted)


# What Wine makes of each error of the host's write (its Windows code), and
# the status that the run time's table gives for it.
ERRORS = {
    "EIO": 150 + 21 - 19,     # ERROR_NOT_READY, device error 2
    "ENOSPC": None,           # ERROR_DISK_FULL: 101 on a file, 160 on a device
    "EPIPE": 160,             # ERROR_PIPE_NOT_CONNECTED
    "EBADF": 6,               # ERROR_INVALID_HANDLE
    "EACCES": 5,              # ERROR_ACCESS_DENIED
    "EFBIG": 150 + 31 - 19,   # ERROR_GEN_FAILURE, device error 0Ch
    "EINTR": 0,               # retried by Wine
}


def status_for(error, device):
    if error == "ENOSPC":
        return 160 if device else 101
    return ERRORS[error]


class FaultSweep(unittest.TestCase):
    """Every write that each program makes, failed in turn with each error."""

    def check_report(self, name, data, code):
        match = REPORT.search(data)
        self.assertIsNotNone(match, data)
        self.assertEqual(int(match.group(1)), code)
        path, _, text = source_line(program(name), match.group(2).decode(), match.group(3).decode())
        self.assertTrue(path.endswith(os.path.join(name, "main.cpp")), path)
        self.assertIn("checkIo()", text)
        return data[:match.start()]

    def test_to_a_file(self):
        for name in LINES:
            whole = expected(name)
            writes = blocks(len(whole))
            for n in range(1, len(writes) + 1):
                for error in ERRORS:
                    with self.subTest(program=name, write=n, error=error):
                        status, data, _ = traced(name, "file", f"error={error}:when={n}")
                        self.assertEqual(status, status_for(error, device=False))
                        if error == "EINTR":
                            self.assertEqual(data, whole)
                        elif n == len(writes):
                            # The closing transfer: the earlier blocks and nothing more.
                            self.assertEqual(data, whole[:128 * (n - 1)])
                        else:
                            # A block inside a statement: the report is the last line,
                            # after what the buffer still held.
                            before = self.check_report(name, data, status)
                            self.assertTrue(before.startswith(whole[:128 * (n - 1)]))
                            self.assertIn(before[128 * (n - 1):], whole[128 * n:])

    def test_to_the_null_device(self):
        # Each line is a write of its own; the bytes are those that strace saw.
        # Every write fails once with an I/O error, and the second line of
        # personal_data with each error in turn.
        cases = [(name, n, "EIO") for name in LINES for n in range(1, len(LINES[name]) + 1)]
        cases += [("personal_data", 2, error) for error in ERRORS if error != "EIO"]
        for name, n, error in cases:
            lines = [line.encode() + b"\r\n" for line in LINES[name]]
            with self.subTest(program=name, write=n, error=error):
                status, data, _ = traced(name, "null", f"error={error}:when={n}")
                self.assertEqual(status, status_for(error, device=True))
                if error == "EINTR":
                    self.assertEqual(data, expected(name))
                    continue
                before = self.check_report(name, data, status)
                self.assertEqual(before, b"".join(lines[:n - 1]))


def started(run):
    """run(), which starts a program under Wine and gives its status and bytes
    first, made again up to twice when Wine failed to start the program at
    all: status 1 and not a byte, before any break was sent (about one start
    in two thousand, with or without the run time's break handling). Such a
    run says nothing about breaks."""
    for _ in range(3):
        result = run()
        if not (result[0] == 1 and not result[1]):
            break
    return result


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

    def interrupt(self, target, delay):
        """long_stream with standard output on a file or a pipe, broken off
        by a Ctrl-C event (kill -INT, as Wine delivers it) delay seconds
        after its first output. Gives the status and the bytes."""
        if target == "file":
            with tempfile.TemporaryFile() as out:
                process = subprocess.Popen([WINE, program("long_stream")], stdout=out, env=ENV)
                # A break before the run time has started is the system's own affair.
                while os.fstat(out.fileno()).st_size == 0 and process.poll() is None:
                    time.sleep(0.0005)
                time.sleep(delay)
                process.send_signal(signal.SIGINT)
                status = process.wait(timeout=120)
                out.seek(0)
                return status, out.read()
        process = subprocess.Popen([WINE, program("long_stream")], stdout=subprocess.PIPE, env=ENV)
        data = bytearray(process.stdout.read(1))
        threading.Timer(delay, process.send_signal, (signal.SIGINT,)).start()
        while chunk := process.stdout.read(65536):
            data += chunk
        return process.wait(timeout=120), bytes(data)

    def test_any_moment_gives_status_255_and_an_exact_prefix(self):
        generator = random.Random(20261222)
        for target, attempts in (("file", 25), ("pipe", 10)):
            for attempt in range(attempts):
                delay = generator.uniform(0, 0.1)
                with self.subTest(target=target, attempt=attempt, delay=round(delay, 4)):
                    status, data = started(lambda: self.interrupt(target, delay))
                    self.assertEqual(status, 255)
                    self.assertLess(len(data), len(self.STREAM), "the break came after the end")
                    self.assertTrue(self.STREAM.startswith(data), f"not a prefix at {len(data)}")

    def broken_off(self, name, steps, timeout=20):
        """name with standard output on a pipe, broken off by Ctrl-C events:
        for each step (count, delay), once count more bytes have come, one
        event delay seconds later. Gives the status (None when the program
        did not end within timeout seconds of the last event), the bytes, and
        what Wine said on standard error, if anything."""
        with tempfile.TemporaryFile() as messages:
            process = subprocess.Popen([WINE, program(name)], stdout=subprocess.PIPE, stderr=messages, env=ENV)
            data = bytearray()
            with process.stdout:
                for count, delay in steps:
                    data += process.stdout.read(count)
                    time.sleep(delay)
                    process.send_signal(signal.SIGINT)
                watchdog = threading.Timer(timeout, process.kill)
                watchdog.start()
                while chunk := process.stdout.read(65536):
                    data += chunk
            status = process.wait()
            watchdog.cancel()
            messages.seek(0)
            said = messages.read().decode(errors="replace")
        return (status if status >= 0 else None), bytes(data), said

    def many(self, name, runs):
        """Every run of broken_off, four at a time: (steps, status, bytes, standard error);
        a run that waits for output before its first break is started()."""
        def attempt(steps):
            run = lambda: self.broken_off(name, steps)
            return started(run) if steps[0][0] > 0 else run()
        with ThreadPoolExecutor(4) as pool:
            results = pool.map(attempt, runs)
            return [(steps, *result) for steps, result in zip(runs, results)]

    def test_hundreds_of_breaks_at_random_moments(self):
        # One break each, at a random moment: the program ends with 255, and
        # what came out is the stream up to the end of the put that the
        # break followed, never more, never a byte twice. Some runs get a
        # burst of three breaks: one of them ends the program, the others add nothing.
        generator = random.Random(19)
        runs = [[(1, generator.uniform(0, 0.08))] for _ in range(300)]
        runs += [[(1, generator.uniform(0, 0.05)), (0, 0.002), (0, 0.002)] for _ in range(30)]
        results = self.many("long_stream", runs)
        ends = stream_put_ends(max(len(data) for _, _, data, _ in results))
        for steps, status, data, said in results:
            with self.subTest(delays=[round(delay, 4) for _, delay in steps]):
                self.assertEqual(status, 255, f"{len(data)} bytes; {said}")
                self.assertLess(len(data), len(self.STREAM), "the break came after the end")
                self.assertTrue(self.STREAM.startswith(data), f"not a prefix at {len(data)}")
                self.assertIn(len(data), ends, "the output does not end where a put ended")

    def test_a_break_ends_a_program_that_only_computes(self):
        # After its one block, busy_loop calls no service again: the break
        # must still be taken, wherever the computation stands.
        generator = random.Random(23)
        block = b" " * 117 + b"computing\r\n"
        runs = [[(len(block), generator.uniform(0, 0.03))] for _ in range(100)]
        for steps, status, data, said in self.many("busy_loop", runs):
            with self.subTest(delay=round(steps[0][1], 4)):
                self.assertEqual(status, 255, said)
                self.assertEqual(data, block)

    def test_a_second_break_in_an_exit_procedure_starts_the_end_over(self):
        # The first break comes while the body loops without writing, the
        # second while an exit procedure writes without end: it starts the
        # end over, and the next exit procedure writes "last".
        body = b"body\r\n" * 64
        status, data, said = self.broken_off("break_in_exit", [(len(body), 0), (len(b"exit\r\n"), 0)], timeout=30)
        self.assertEqual(status, 255, said)
        self.assertEqual(data[:len(body) + 6], body + b"exit\r\n")
        self.assertRegex(data[-64:], rb"(?:\d+\r\n)\d*last\r\n\Z")
        self.assertEqual(data.count(b"last"), 1)

    def test_a_break_during_a_blocked_write_loses_nothing(self):
        # The pipe fills and the write of the next block waits; the break comes
        # while it waits. That block, and the rest of the put it belongs to,
        # must still come out once the reader goes on.
        boundaries = put_ends(1 << 20)

        def blocked_and_broken_off():
            read_end, write_end = os.pipe()
            process = subprocess.Popen([WINE, program("long_stream")], stdout=write_end, env=ENV)
            os.close(write_end)
            data = bytearray(os.read(read_end, 4096))
            # Nobody reads now: the pipe fills and the program waits in a write.
            time.sleep(0.5)
            process.send_signal(signal.SIGINT)
            time.sleep(0.2)
            with os.fdopen(read_end, "rb") as reader:
                while chunk := reader.read(65536):
                    data += chunk
            return process.wait(timeout=60), bytes(data)

        for attempt in range(3):
            with self.subTest(attempt=attempt):
                status, data = started(blocked_and_broken_off)
                self.assertEqual(status, 255, f"{len(data)} bytes")
                self.assertTrue(self.STREAM.startswith(data))
                self.assertIn(len(data), boundaries, "the output does not end where a put ended")


class RunTimeErrors(unittest.TestCase):
    def check(self, name, code, marker):
        status, data = run(name, "pipe")
        self.assertEqual(status, code)
        self.assertTrue(data.startswith(b"before\r\n"))
        match = REPORT.search(data)
        self.assertIsNotNone(match, data)
        self.assertEqual(match.start(), len(b"before\r\n"))
        self.assertEqual(int(match.group(1)), code)
        self.assertEqual(match.group(2), b"0000", "the main body's code is in segment 0000")
        path, _, text = source_line(program(name), match.group(2).decode(), match.group(3).decode())
        self.assertTrue(path.endswith(f"{name}.cpp"), path)
        self.assertIn(marker, text)

    def test_divide_error_reports_200_at_the_division(self):
        self.check("divide_fault", 200, "the divide error")

    def test_real_overflow_reports_205_at_the_multiplication(self):
        self.check("real_overflow", 205, "the overflow")

    def test_a_failed_statement_reports_its_checkio_line(self):
        # The second line of personal_data fails on a character device.
        status, data, _ = traced("personal_data", "null", "error=EIO:when=2")
        self.assertEqual(status, 152)
        match = REPORT.search(data)
        self.assertIsNotNone(match, data)
        _, number, text = source_line(program("personal_data"), match.group(2).decode(), match.group(3).decode())
        with open(os.path.join(SOURCE, "programs", "personal_data", "main.cpp"), encoding="utf-8") as source:
            checks = [i + 1 for i, line in enumerate(source.read().splitlines()) if "checkIo()" in line]
        self.assertEqual(number, checks[1], text)

    def test_a_return_from_main_ends_as_halt_does(self):
        status, data = run("main_returns", "file")
        self.assertEqual(status, 7)
        self.assertEqual(data, b"returned\r\n")

    def test_locations_are_the_same_on_every_run(self):
        reports = {run("divide_fault", "pipe")[1] for _ in range(5)}
        self.assertEqual(len(reports), 1)


class Linking(unittest.TestCase):
    PROGRAMS = list(LINES) + ["long_stream", "divide_fault", "real_overflow"]

    def headers(self, name):
        return subprocess.run([tool("objdump"), "-p", program(name)], capture_output=True, text=True,
                              check=True).stdout

    def test_console_programs_that_import_kernel32_only(self):
        for name in self.PROGRAMS:
            with self.subTest(program=name):
                headers = self.headers(name)
                self.assertEqual(re.findall(r"DLL Name: (\S+)", headers), ["KERNEL32.dll"])
                self.assertRegex(headers, r"Subsystem\s+00000003")  # the console
                characteristics = re.search(r"DllCharacteristics\s+([0-9a-f]+)", headers).group(1)
                self.assertEqual(int(characteristics, 16) & 0x0160, 0x0160, "relocatable, high entropy, NX")

    def test_the_entry_point_is_the_run_times_own(self):
        for name in self.PROGRAMS:
            with self.subTest(program=name):
                entry = int(re.search(r"AddressOfEntryPoint\s+([0-9a-f]+)", self.headers(name)).group(1), 16)
                symbols = subprocess.run([tool("nm"), program(name)], capture_output=True, text=True,
                                         check=True).stdout
                start = int(re.search(r"^([0-9a-f]+) T runtimeStart$", symbols, re.M).group(1), 16)
                self.assertEqual(image_base(program(name)) + entry, start)

    def test_the_stack_protector_guards_the_programs(self):
        # Unused sections are dropped at the link, so the check routine is
        # there only when guarded code calls it.
        for name in LINES:
            with self.subTest(program=name):
                symbols = subprocess.run([tool("nm"), program(name)], capture_output=True, text=True,
                                         check=True).stdout
                self.assertRegex(symbols, r"(?m) T __stack_chk_fail$")

    def test_the_memory_functions_do_not_call_themselves(self):
        library = os.path.join(os.environ["BUILD_DIR"], "runtime", "libruntime.a")
        code = subprocess.run([tool("objdump"), "-d", library], capture_output=True, text=True, check=True).stdout
        names = ("memcpy", "memmove", "memset", "memcmp")
        bodies = re.findall(r"^[0-9a-f]+ <(\w+)>:\n(.*?)(?=\n\n|\Z)", code, re.M | re.S)
        found = {name: body for name, body in bodies if name in names}
        self.assertEqual(sorted(found), sorted(names))
        for name, body in found.items():
            with self.subTest(function=name):
                self.assertNotRegex(body, r"(call|jmp)\s+[0-9a-f]+ <(memcpy|memmove|memset|memcmp)>")

    def test_each_program_is_at_most_16_kib_stripped(self):
        with tempfile.TemporaryDirectory() as directory:
            for name in LINES:
                with self.subTest(program=name):
                    stripped = os.path.join(directory, name + ".exe")
                    subprocess.run([tool("strip"), "-o", stripped, program(name)], check=True)
                    self.assertLessEqual(os.path.getsize(stripped), 16 * 1024)


class StartUp(unittest.TestCase):
    def test_constructors_of_globals_run_before_main(self):
        self.assertEqual(run("constructed_global", "pipe"), (0, b"constructed 42\r\n"))


class Platform(unittest.TestCase):
    def test_the_in_process_checks_pass(self):
        with tempfile.TemporaryDirectory() as directory:
            done = subprocess.run([WINE, program("platform_windows_test")], cwd=directory, env=ENV,
                                  capture_output=True, timeout=120)
            report = done.stderr.decode(errors="replace")
            self.assertEqual(done.returncode, 0, report)
            self.assertIn("all checks passed", report)


if __name__ == "__main__":
    unittest.main()
