"""End-to-end tests of the built programs: their bytes, their writes and
their statuses on every kind of standard output, and every way a write can
fail."""

import os
import random
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import tty
import unittest

BIN = os.environ["PROGRAMS_BIN"]
SOURCE = os.environ["SOURCE_DIR"]
SANITIZED = os.environ.get("SANITIZED") == "ON"
STATIC = os.environ.get("STATIC") == "ON"
BUILD = os.environ["BUILD_DIR"]

# The programs as the build lists them, each with the lines it must write
# (programs/<name>/expected_output.txt, one per line, without the CR LF).
PROGRAMS = [name for name in os.environ["RUNTIME_PROGRAMS"].split(",") if name]


def expected_lines(name):
    with open(os.path.join(SOURCE, "programs", name, "expected_output.txt"), encoding="utf-8") as text:
        return text.read().splitlines()


LINES = {name: expected_lines(name) for name in PROGRAMS}
SIZES = {name: sum(len(line) + 2 for line in lines) for name, lines in LINES.items()}
REPORT = re.compile(rb"Runtime error (\d{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\.\r\n\Z")


def program(name):
    return os.path.join(BIN, name)


def expected(name):
    return b"".join(line.encode() + b"\r\n" for line in LINES[name])


def need(tool, package):
    if shutil.which(tool) is None:
        raise AssertionError(f"{tool} is missing: install the Debian package {package}")


class Pty:
    """A pseudo-terminal in raw mode, its output drained while the program runs."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.data = bytearray()
        self.reader = threading.Thread(target=self._drain, daemon=True)
        self.reader.start()

    def _drain(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            self.data += chunk

    def finish(self):
        os.close(self.slave)
        self.reader.join(timeout=30)
        os.close(self.master)
        return bytes(self.data)


def run(command, target, limit_file_size=False, timeout=60):
    """Runs command with standard output on target: "file", "devnull",
    "pipe", "pty", "full", "closed" or "broken-pipe". Gives the status and
    the bytes that arrived."""
    preexec = None
    if limit_file_size:
        def preexec():
            resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))
    if target == "file":
        with tempfile.TemporaryFile() as out:
            status = subprocess.run(command, stdout=out, preexec_fn=preexec, timeout=timeout).returncode
            out.seek(0)
            return status, out.read()
    if target == "devnull":
        return subprocess.run(command, stdout=subprocess.DEVNULL, timeout=timeout).returncode, b""
    if target == "pipe":
        done = subprocess.run(command, stdout=subprocess.PIPE, timeout=timeout)
        return done.returncode, done.stdout
    if target == "pty":
        terminal = Pty()
        status = subprocess.run(command, stdout=terminal.slave, timeout=timeout).returncode
        return status, terminal.finish()
    if target == "full":
        with open("/dev/full", "wb") as full:
            return subprocess.run(command, stdout=full, timeout=timeout).returncode, b""
    if target == "closed":
        return subprocess.run(command, stdout=subprocess.DEVNULL, timeout=timeout,
                              preexec_fn=lambda: os.close(1)).returncode, b""
    if target == "broken-pipe":
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            return subprocess.run(command, stdout=write_end, timeout=timeout).returncode, b""
        finally:
            os.close(write_end)
    raise ValueError(target)


def traced_writes(name, target, inject=None):
    """The sizes of the writes to standard output, as strace saw them, with
    the status and bytes of the run."""
    need("strace", "strace")
    with tempfile.NamedTemporaryFile(suffix=".trace") as trace:
        command = ["strace", "-qq", "-e", "trace=write", "-e", "signal=none", "-s", "0", "-o", trace.name]
        if inject:
            command += ["-e", f"inject=write:{inject}"]
        status, data = run(command + [program(name)], target)
        with open(trace.name, encoding="latin-1") as lines:
            matches = (re.match(r"write\(1, .*, (\d+)\)\s+= (-?\d+)", line) for line in lines)
            sizes = [int(match.group(1)) for match in matches if match]
        return status, data, sizes


def blocks(total):
    return [128] * (total // 128) + ([total % 128] if total % 128 else [])


def source_line(executable, segment, offset):
    need("addr2line", "binutils")
    address = "0x" + (segment + offset).decode()
    text = subprocess.run(["addr2line", "-e", executable, address], capture_output=True, text=True).stdout.strip()
    path, _, number = text.rpartition(":")
    number = int(number.split()[0])
    if not os.path.isabs(path):
        # Built with the source tree mapped to "." (-ffile-prefix-map, as
        # Debian's flags do): the build directory, mapped, then "./" and the
        # file's place in the source tree.
        path = os.path.join(SOURCE, path.rpartition("/./")[2])
    with open(path, encoding="utf-8") as source:
        return path, number, source.read().splitlines()[number - 1]


class Output(unittest.TestCase):
    def test_every_kind_of_standard_output(self):
        self.assertIn("personal_data", PROGRAMS, "the build's list of programs")
        for name in LINES:
            for target in ("file", "pipe", "pty", "devnull"):
                with self.subTest(program=name, target=target):
                    status, data = run([program(name)], target)
                    self.assertEqual(status, 0)
                    if target != "devnull":
                        self.assertEqual(data, expected(name))
                        self.assertEqual(len(data), SIZES[name])


class Writes(unittest.TestCase):
    def test_one_write_per_line_on_a_character_device(self):
        for name in LINES:
            for target in ("pty", "devnull"):
                with self.subTest(program=name, target=target):
                    status, _, sizes = traced_writes(name, target)
                    self.assertEqual(status, 0)
                    self.assertEqual(sizes, [len(line) + 2 for line in LINES[name]])

    def test_blocks_of_128_to_anything_else(self):
        for name in LINES:
            for target in ("file", "pipe"):
                with self.subTest(program=name, target=target):
                    status, data, sizes = traced_writes(name, target)
                    self.assertEqual(status, 0)
                    self.assertEqual(data, expected(name))
                    self.assertEqual(sizes, blocks(SIZES[name]))


class Failures(unittest.TestCase):
    def test_each_failure_ends_with_its_status(self):
        cases = [("full", False, 160), ("closed", False, 6), ("file", True, 101), ("broken-pipe", False, 160)]
        for name in LINES:
            for target, limited, status in cases:
                with self.subTest(program=name, target=target, size_limit=limited):
                    got, data = run([program(name)], target, limit_file_size=limited)
                    self.assertEqual(got, status)
                    self.assertEqual(data, b"")


ERRNOS = ["EIO", "ENOSPC", "EBADF", "EPIPE", "EACCES", "EINTR"]
DEVICE_STATUS = {"EIO": 160, "ENOSPC": 160, "EBADF": 6, "EPIPE": 160, "EACCES": 5, "EINTR": 0}
FILE_STATUS = dict(DEVICE_STATUS, ENOSPC=101)


class FaultSweep(unittest.TestCase):
    """Every write that each program makes, failed in turn."""

    def check_report(self, name, data, code, statement):
        match = REPORT.search(data)
        self.assertIsNotNone(match, data)
        self.assertEqual(int(match.group(1)), code)
        _, _, text = source_line(program(name), match.group(2), match.group(3))
        self.assertIn("checkIo()", text, f"statement {statement}")
        return data[:match.start()]

    def test_on_a_terminal(self):
        for name in LINES:
            lines = [line.encode() + b"\r\n" for line in LINES[name]]
            for n in range(1, len(lines) + 1):
                for error in ERRNOS:
                    with self.subTest(program=name, write=n, error=error):
                        status, data, _ = traced_writes(name, "pty", f"error={error}:when={n}")
                        self.assertEqual(status, DEVICE_STATUS[error])
                        if error == "EINTR":
                            self.assertEqual(data, expected(name))
                            continue
                        before = self.check_report(name, data, status, n)
                        self.assertEqual(before, b"".join(lines[:n - 1]))

    def test_to_a_file(self):
        for name in LINES:
            whole = expected(name)
            writes = blocks(len(whole))
            for n in range(1, len(writes) + 1):
                for error in ERRNOS:
                    with self.subTest(program=name, write=n, error=error):
                        status, data, _ = traced_writes(name, "file", f"error={error}:when={n}")
                        self.assertEqual(status, FILE_STATUS[error])
                        if error == "EINTR":
                            self.assertEqual(data, whole)
                        elif n == len(writes):
                            # The closing transfer: the earlier blocks and nothing more.
                            self.assertEqual(data, whole[:128 * (n - 1)])
                        else:
                            # A block inside a statement: the report is the last line,
                            # after what the buffer still held.
                            before = self.check_report(name, data, status, n)
                            self.assertTrue(before.startswith(whole[:128 * (n - 1)]))
                            self.assertIn(before[128 * (n - 1):], whole[128 * n:])


def waiting_bytes(descriptor):
    import fcntl
    import termios
    count = fcntl.ioctl(descriptor, termios.FIONREAD, b"\0\0\0\0")
    return int.from_bytes(count, "little")


def stream_lines():
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ" * 2
    for i in range(400000):
        yield f"{i:6d}{letters[:i % 91 + 10]}\r\n".encode()


class UserBreak(unittest.TestCase):
    STREAM = b"".join(stream_lines())

    def interrupt(self, target, delay, signal_number):
        command = [program("long_stream")]
        terminal = Pty() if target == "pty" else None
        with tempfile.TemporaryFile() as out:
            process = subprocess.Popen(command, stdout=terminal.slave if terminal else out)
            # A break before the run time has started is the system's own affair.
            started = (lambda: terminal.data) if terminal else (lambda: os.fstat(out.fileno()).st_size)
            while not started():
                time.sleep(0.0005)
            time.sleep(delay)
            process.send_signal(signal_number)
            status = process.wait(timeout=120)
            if terminal:
                data = terminal.finish()
            else:
                out.seek(0)
                data = out.read()
        return status, data

    def test_any_moment_gives_status_255_and_an_exact_prefix(self):
        generator = random.Random(20261221)
        for target in ("file", "pty"):
            for attempt in range(25):
                delay = generator.uniform(0, 0.06)
                signal_number = signal.SIGQUIT if attempt % 5 == 4 else signal.SIGINT
                with self.subTest(target=target, attempt=attempt, delay=round(delay, 4), signal=signal_number):
                    status, data = self.interrupt(target, delay, signal_number)
                    self.assertEqual(status, 255)
                    self.assertLess(len(data), len(self.STREAM), "the break came after the end")
                    self.assertTrue(self.STREAM.startswith(data), f"not a prefix at {len(data)}")


    def test_a_break_during_a_blocked_write_loses_nothing(self):
        # The pipe fills and the write of the next block waits; the break comes
        # while it waits. That block, and the rest of the put it belongs to,
        # must still come out once the reader goes on.
        import fcntl
        boundaries = set()
        offset = 0
        for line in stream_lines():
            boundaries.update((offset + 6, offset + len(line) - 2, offset + len(line)))
            offset += len(line)
            if offset > 1 << 20:
                break
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                read_end, write_end = os.pipe()
                capacity = fcntl.fcntl(write_end, 1032)  # F_GETPIPE_SZ
                process = subprocess.Popen([program("long_stream")], stdout=write_end)
                os.close(write_end)
                # Wait until the pipe is full, so that the next write waits.
                deadline = time.monotonic() + 30
                while waiting_bytes(read_end) + 128 <= capacity and time.monotonic() < deadline:
                    time.sleep(0.001)
                time.sleep(0.05)
                process.send_signal(signal.SIGINT)
                time.sleep(0.1)
                data = bytearray()
                with os.fdopen(read_end, "rb") as reader:
                    while chunk := reader.read(65536):
                        data += chunk
                self.assertEqual(process.wait(timeout=60), 255)
                self.assertTrue(self.STREAM.startswith(data))
                self.assertGreater(len(data), capacity, "the waiting block was lost")
                self.assertIn(len(data), boundaries, "the output does not end where a put ended")


class RunTimeErrors(unittest.TestCase):
    def check(self, name, code, marker):
        status, data = run([program(name)], "pipe")
        self.assertEqual(status, code)
        self.assertTrue(data.startswith(b"before\r\n"))
        match = REPORT.search(data)
        self.assertIsNotNone(match, data)
        self.assertEqual(match.start(), len(b"before\r\n"))
        self.assertEqual(int(match.group(1)), code)
        symbols = subprocess.run(["nm", program(name)], capture_output=True, text=True).stdout
        main_address = int(re.search(r"^([0-9a-f]+) T main$", symbols, re.M).group(1), 16)
        self.assertEqual(int(match.group(2), 16), main_address >> 16)
        if not SANITIZED:
            # (The sanitizers put their relocations ahead of the code.)
            self.assertEqual(match.group(2), b"0000", "the main body's code is in segment 0000")
        path, _, text = source_line(program(name), match.group(2), match.group(3))
        self.assertTrue(path.endswith(f"{name}.cpp"), path)
        self.assertIn(marker, text)

    def test_divide_error_reports_200_at_the_division(self):
        self.check("divide_fault", 200, "the divide error")

    def test_real_overflow_reports_205_at_the_multiplication(self):
        self.check("real_overflow", 205, "the overflow")

    def test_a_failed_statement_reports_its_checkio_line(self):
        # The second line of personal_data fails on a terminal.
        status, data, _ = traced_writes("personal_data", "pty", "error=EIO:when=2")
        self.assertEqual(status, 160)
        match = REPORT.search(data)
        path, number, text = source_line(program("personal_data"), match.group(2), match.group(3))
        with open(os.path.join(SOURCE, "programs", "personal_data", "main.cpp"), encoding="utf-8") as source:
            checks = [i + 1 for i, line in enumerate(source.read().splitlines()) if "checkIo()" in line]
        self.assertEqual(number, checks[1], text)

    def test_locations_are_the_same_on_every_run(self):
        reports = {run([program("divide_fault")], "pipe")[1] for _ in range(5)}
        self.assertEqual(len(reports), 1)


class Linking(unittest.TestCase):
    def test_programs_are_hardened(self):
        for name in LINES:
            with self.subTest(program=name):
                header = subprocess.run(["readelf", "-h", program(name)], capture_output=True, text=True).stdout
                self.assertIn("DYN (Position-Independent Executable file)", header)
                dynamic = subprocess.run(["readelf", "-d", program(name)], capture_output=True, text=True).stdout
                self.assertIn("BIND_NOW", dynamic)
                segments = subprocess.run(["readelf", "-lW", program(name)], capture_output=True, text=True).stdout
                self.assertIn("GNU_RELRO", segments)
                symbols = subprocess.run(["readelf", "-sW", program(name)], capture_output=True, text=True).stdout
                self.assertIn("__stack_chk_fail", symbols, "stack protector")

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
            self.assertIn("-fstack-protector-strong", command, entry["file"])

    def test_no_program_loads_the_cpp_runtime_library(self):
        for name in LINES:
            with self.subTest(program=name):
                needed = subprocess.run(["readelf", "-d", program(name)], capture_output=True, text=True).stdout
                libraries = re.findall(r"Shared library: \[([^\]]+)\]", needed)
                self.assertEqual(libraries, [] if STATIC else ["libc.so.6"])
                loaded = subprocess.run(["ldd", program(name)], capture_output=True, text=True)
                self.assertNotIn("libstdc++", loaded.stdout + loaded.stderr)


if __name__ == "__main__":
    unittest.main()
