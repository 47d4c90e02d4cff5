"""How the program tests run the Linux programs: natively or under the
build's emulator, traced with strace, read with the build's binutils.
test_programs.py takes this runner unless PROGRAMS_PLATFORM is windows
(runner_windows.py); its Linux-only cases use these helpers directly."""

import os
import re
import resource
import shlex
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import tty

BIN = os.environ["PROGRAMS_BIN"]
SOURCE = os.environ["SOURCE_DIR"]
SANITIZED = os.environ.get("SANITIZED") == "ON"
FREESTANDING = os.environ.get("LINK_MODE") == "freestanding"
BUILD = os.environ["BUILD_DIR"]
# A cross build runs its programs under an emulator and reads them with its
# own binutils.
EMULATOR = shlex.split(os.environ.get("EMULATOR", ""))
ADDR2LINE = os.environ.get("ADDR2LINE") or "addr2line"
NM = os.environ.get("NM") or "nm"
OBJDUMP = os.environ.get("OBJDUMP") or "objdump"
LIST_LIBRARIES = shlex.split(os.environ.get("LIST_LIBRARIES", "")) or ["ldd"]


def program(name):
    return os.path.join(BIN, name)


def invocation(name):
    return EMULATOR + [program(name)]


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


def traced_writes(name, target, inject=None, arguments=()):
    """The sizes of the writes to standard output, as strace saw them, with
    the status and bytes of the run."""
    need("strace", "strace")
    with tempfile.NamedTemporaryFile(suffix=".trace") as trace:
        command = ["strace", "-qq", "-e", "trace=write", "-e", "signal=none", "-s", "0", "-o", trace.name]
        if inject:
            command += ["-e", f"inject=write:{inject}"]
        if target == "closed":
            # Closed for the program only: strace's own log must not become
            # its standard output.
            command += ["-f", "sh", "-c", 'exec "$0" "$@" >&-']
            target = "devnull"
        elif EMULATOR:
            command += ["-f"]  # the emulator's threads
        status, data = run(command + invocation(name) + list(arguments), target)
        with open(trace.name, encoding="latin-1") as lines:
            matches = (re.match(r"(?:\d+ +)?write\(1, .*, (\d+)\)\s+= (-?\d+)", line) for line in lines)
            sizes = [int(match.group(1)) for match in matches if match]
        return status, data, sizes


def source_line(executable, segment, offset):
    triplet = os.path.basename(ADDR2LINE)[:-len("addr2line")].rstrip("-")  # a cross addr2line's prefix
    need(ADDR2LINE, "binutils-" + triplet if triplet else "binutils")
    address = "0x" + (segment + offset).decode()
    text = subprocess.run([ADDR2LINE, "-e", executable, address], capture_output=True, text=True).stdout.strip()
    path, _, number = text.rpartition(":")
    number = int(number.split()[0])
    if not os.path.exists(path):
        # Built with the source tree mapped to "." (-ffile-prefix-map, as
        # Debian's flags do): the line table names the file "./" and its place
        # in the source tree, which addr2line puts after the directory of the
        # compilation, the build folder, mapped too where it is inside the
        # source tree, as it stands where it is outside. The place is
        # resolved against the source tree that the build was made from.
        path = os.path.join(SOURCE, path.rpartition("/./")[2] if "/./" in path else path)
    with open(path, encoding="utf-8") as source:
        return path, number, source.read().splitlines()[number - 1]


def waiting_bytes(descriptor):
    import fcntl
    import termios
    count = fcntl.ioctl(descriptor, termios.FIONREAD, b"\0\0\0\0")
    return int.from_bytes(count, "little")


def pipe_capacity(descriptor):
    import fcntl
    return fcntl.fcntl(descriptor, 1032)  # F_GETPIPE_SZ


NAME = "linux"
# Standard output on every kind of file; the character devices of the
# system (a terminal, the null device), where every line is a write; the
# rest, written in blocks.
OUTPUT_TARGETS = ("file", "pipe", "pty", "devnull")
CHARACTER_DEVICES = ("pty", "devnull")
BLOCK_TARGETS = ("file", "pipe")
TERMINAL_TARGETS = ("pipe", "pty")
# Every write of a failing run is traced, whatever standard output is.
TRACES_FAILED_WRITES = True

# Each error of the write, and the status that it gives on a device and on
# a file. "NOTHING": the write returns 0, taking none of the characters.
ERROR_STATUS = {"EIO": (160, 160), "ENOSPC": (160, 101), "EBADF": (6, 6), "EPIPE": (160, 160),
                "EACCES": (5, 5), "EINVAL": (162, 162), "EINTR": (0, 0), "NOTHING": (160, 101)}
# The pre-initialisation table first, then the constructors.
CONSTRUCTED_GLOBAL = b"constructed 42\r\norder 1 2\r\n"


def injection(error, n):
    return f"retval=0:when={n}" if error == "NOTHING" else f"error={error}:when={n}"


def device_fault_cases(lines):
    """The writes to a terminal failed in the sweep: every line with every error."""
    return [(name, n, error) for name in lines for n in range(1, len(lines[name]) + 1) for error in ERROR_STATUS]


def run_program(name, target, arguments=(), **options):
    return run(invocation(name) + list(arguments), target, **options)


def traced(name, target, inject=None):
    return traced_writes(name, target, inject)


def put_trace(name):
    """The lines of the program's put trace (its image NAME_puts), from a
    run with standard output on the null device."""
    done = subprocess.run(invocation(name + "_puts"), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60,
                          check=True)
    return done.stderr.decode().splitlines()


def report_line(name, segment, offset):
    return source_line(program(name), segment, offset)


def main_segment(name):
    """The segment of the program's main, where a report in its main body
    points: 0000, but for the sanitizers, which put their relocations ahead
    of the code (None: where the main body starts tells)."""
    symbols = subprocess.run([NM, program(name)], capture_output=True, text=True).stdout
    main_address = int(re.search(r"^([0-9a-f]+) T main$", symbols, re.M).group(1), 16)
    return main_address >> 16


# The breaks at random moments: the seed, the targets with their number of
# attempts, the longest delay after the first output; every fifth a Ctrl-\\.
BREAK_SEED = 20261221
BREAK_TARGETS = (("file", 25), ("pty", 25))
BREAK_DELAY = 0.06
QUIT_IS_A_BREAK = True


def broken_off(command, ready, target="file", signal_number=signal.SIGINT, delay=0.0, preexec=None, timeout=120):
    """Runs command with standard output on a file or a terminal, sends the
    signal delay seconds after ready(the bytes so far) first holds, and gives
    the status (None if it did not end in time: it is killed then) and all
    the bytes."""
    terminal = Pty() if target == "pty" else None
    with tempfile.TemporaryFile() as out:
        process = subprocess.Popen(command, stdout=terminal.slave if terminal else out, preexec_fn=preexec)
        so_far = (lambda: bytes(terminal.data)) if terminal else (lambda: os.pread(out.fileno(), 1 << 20, 0))
        deadline = time.monotonic() + 30
        while not ready(so_far()) and time.monotonic() < deadline:
            time.sleep(0.0005)
        time.sleep(delay)
        process.send_signal(signal_number)
        try:
            status = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            status = None
        if terminal:
            data = terminal.finish()
        else:
            out.seek(0)
            data = out.read()
    return status, data


def interrupt(name, target, delay, signal_number):
    """name with standard output on a file or a terminal, broken off by the
    signal delay seconds after its first output (a break before the run time
    has started is the system's own affair). Gives the status and the
    bytes."""
    return broken_off(invocation(name), lambda data: len(data) > 0, target, signal_number, delay)


def written(out, size=1):
    """Waits until the program has written size bytes to the file out."""
    deadline = time.monotonic() + 30
    while os.fstat(out.fileno()).st_size < size and time.monotonic() < deadline:
        time.sleep(0.0005)


def break_in_exit(body):
    """break_in_exit on a file: the first break once the body's lines are
    there, the second once the exit procedure's first line is. Gives the
    status, the bytes and what the system said (nothing)."""
    with tempfile.TemporaryFile() as out:
        process = subprocess.Popen(invocation("break_in_exit"), stdout=out)
        try:
            written(out, len(body))
            process.send_signal(signal.SIGINT)
            # The exit procedure writes "exit" and then lines without end.
            # (pread: the file's offset is the program's, not to be moved.)
            deadline = time.monotonic() + 30
            seen = 0
            while time.monotonic() < deadline:
                chunk = os.pread(out.fileno(), 1 << 20, seen)
                if b"exit\r\n" in chunk:
                    break
                seen += max(0, len(chunk) - 8)
                time.sleep(0.001)
            process.send_signal(signal.SIGINT)
            status = process.wait(timeout=30)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        out.seek(0)
        return status, out.read(), ""


def blocked_and_broken_off():
    """long_stream on a pipe that nobody reads until it is full, so that the
    next write waits, broken off while it waits; then read to the end. Gives
    the status, the bytes and the pipe's capacity."""
    read_end, write_end = os.pipe()
    capacity = pipe_capacity(write_end)
    process = subprocess.Popen(invocation("long_stream"), stdout=write_end)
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
    return process.wait(timeout=60), bytes(data), capacity
