"""How the program tests run the Windows programs: under Wine, with the
mingw-w64 binutils to read them. test_programs.py takes this runner where
PROGRAMS_PLATFORM is windows; runner_linux.py is the other one."""

import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "windows"))
import wine_session  # noqa: E402

BIN = os.environ["PROGRAMS_BIN"]
TRIPLET = "x86_64-w64-mingw32"
WINE = wine_session.loader()
ENV = wine_session.environment()

NAME = "windows"
SANITIZED = False
# Standard output on a file, a pipe and the null device (no terminal: Wine
# gives a console program none that the test could hold).
OUTPUT_TARGETS = ("file", "pipe", "devnull")
CHARACTER_DEVICES = ("devnull",)
BLOCK_TARGETS = ("file",)
TERMINAL_TARGETS = ("pipe",)
# Every write of a run can be traced only on a file or the null device,
# where the trace tells the program's writes from Wine's own.
TRACES_FAILED_WRITES = False

# What Wine makes of each error of the host's write (its Windows code), and
# the status that the run time's table gives for it: on a device, on a file.
ERROR_STATUS = {
    "EIO": (150 + 21 - 19, 150 + 21 - 19),     # ERROR_NOT_READY, device error 2
    "ENOSPC": (160, 101),                      # ERROR_DISK_FULL
    "EPIPE": (160, 160),                       # ERROR_PIPE_NOT_CONNECTED
    "EBADF": (6, 6),                           # ERROR_INVALID_HANDLE
    "EACCES": (5, 5),                          # ERROR_ACCESS_DENIED
    "EFBIG": (150 + 31 - 19, 150 + 31 - 19),   # ERROR_GEN_FAILURE, device error 0Ch
    "EINTR": (0, 0),                           # retried by Wine
}
# The image has no pre-initialisation table: the global's constructor alone.
CONSTRUCTED_GLOBAL = b"constructed 42\r\n"


def program(name):
    return os.path.join(BIN, name + ".exe")


def tool(name):
    return f"{TRIPLET}-{name}"


def injection(error, n):
    return f"error={error}:when={n}"


def device_fault_cases(lines):
    """The writes to the null device failed in the sweep: each line is a
    write of its own, every one failed once with an I/O error, and the
    second line of personal_data with each error in turn."""
    cases = [(name, n, "EIO") for name in lines for n in range(1, len(lines[name]) + 1)]
    return cases + [("personal_data", 2, error) for error in ERROR_STATUS if error != "EIO"]


def run_program(name, target, timeout=60):
    """Runs the program under Wine with standard output on target: "file",
    "pipe", "devnull", "full", "closed" or "broken-pipe". Gives the status and
    the bytes that arrived."""
    command = [WINE, program(name)]
    if target == "file":
        with tempfile.NamedTemporaryFile() as out:
            status = subprocess.run(command, stdout=out, env=ENV, timeout=timeout).returncode
            out.seek(0)
            return status, out.read()
    if target == "devnull":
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


def put_trace(name):
    """The lines of the program's put trace (its image NAME_puts), from a
    run with standard output on the null device; Wine's own messages on
    standard error left out."""
    with open(os.devnull, "wb") as null:
        done = subprocess.run([WINE, program(name + "_puts")], stdout=null, stderr=subprocess.PIPE, env=ENV,
                              timeout=60, check=True)
    told = re.compile(r"(field \d+ \d+|line|check|end \d+)")
    return [line for line in done.stderr.decode(errors="replace").splitlines() if told.fullmatch(line)]


def image_base(executable):
    headers = subprocess.run([tool("objdump"), "-p", executable], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^ImageBase\s+([0-9a-fA-F]+)$", headers, re.M).group(1), 16)


LINE_CACHE = {}


def report_line(name, segment, offset):
    """The file, number and text of the source line at a reported location
    (segment and offset as the report's bytes) in the program name: the
    image base plus the offset is the address for addr2line."""
    executable = program(name)
    segment, offset = segment.decode(), offset.decode()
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


def main_segment(name):
    """The segment that a report in the main body's code gives: the code
    starts in the image's first 64 KiB."""
    return 0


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


# The breaks at random moments: the seed, the targets with their number of
# attempts, the longest delay after the first output; Ctrl-C events only
# (kill -INT, as Wine delivers them).
BREAK_SEED = 20261222
BREAK_TARGETS = (("file", 25), ("pipe", 10))
BREAK_DELAY = 0.1
QUIT_IS_A_BREAK = False


def interrupt(name, target, delay, signal_number):
    """name with standard output on a file or a pipe, broken off by the
    signal delay seconds after its first output. Gives the status and the
    bytes."""
    def once():
        if target == "file":
            with tempfile.TemporaryFile() as out:
                process = subprocess.Popen([WINE, program(name)], stdout=out, env=ENV)
                # A break before the run time has started is the system's own affair.
                while os.fstat(out.fileno()).st_size == 0 and process.poll() is None:
                    time.sleep(0.0005)
                time.sleep(delay)
                process.send_signal(signal_number)
                status = process.wait(timeout=120)
                out.seek(0)
                return status, out.read()
        process = subprocess.Popen([WINE, program(name)], stdout=subprocess.PIPE, env=ENV)
        data = bytearray(process.stdout.read(1))
        threading.Timer(delay, process.send_signal, (signal_number,)).start()
        while chunk := process.stdout.read(65536):
            data += chunk
        return process.wait(timeout=120), bytes(data)
    return started(once)


def broken_off(name, steps, timeout=20):
    """name with standard output on a pipe, broken off by Ctrl-C events: for
    each step (count, delay), once count more bytes have come, one event
    delay seconds later. Gives the status (None when the program did not end
    within timeout seconds of the last event), the bytes, and what Wine said
    on standard error, if anything."""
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


def many(name, runs):
    """Every run of broken_off, four at a time: (steps, status, bytes, standard error);
    a run that waits for output before its first break is started()."""
    def attempt(steps):
        run = lambda: broken_off(name, steps)  # noqa: E731
        return started(run) if steps[0][0] > 0 else run()
    with ThreadPoolExecutor(4) as pool:
        results = pool.map(attempt, runs)
        return [(steps, *result) for steps, result in zip(runs, results)]


def break_in_exit(body):
    """break_in_exit on a pipe: the first break once the body's lines have
    come, the second once the exit procedure's first line has. Gives the
    status, the bytes and what Wine said."""
    return broken_off("break_in_exit", [(len(body), 0), (len(b"exit\r\n"), 0)], timeout=30)


def blocked_and_broken_off():
    """long_stream on a pipe that nobody reads for a while, so that a write
    waits, broken off while it waits; then read to the end. Gives the status,
    the bytes, and the pipe's capacity where it can be told (None here)."""
    def once():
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
    status, data = started(once)
    return status, data, None
