"""The file that real48 load replaces, where others share it: two writers at
once, files the caller may not write or keep, extended attributes and
ACLs, descriptors and special files, the temporary file's name, and every
signal that stops a load."""

import errno
import fcntl
import os
import pwd
import resource
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import unittest

from test_real48_records import opened_in, read
from test_real48_tool import NOBODY, NOGROUP, TOOL, as_nobody, tool_for_nobody

BIN = os.environ["PROGRAMS_BIN"]
NO_TMPFILE = dict(os.environ, LD_PRELOAD=os.path.join(BIN, "real48_no_tmpfile.so"),
                  ASAN_OPTIONS="verify_asan_link_order=0")
# Eight records of four bytes: a u16 id and two bytes that no column covers.
RECORDS = b"".join(bytes([n, 0]) + b"r" + bytes([0x30 + n]) for n in range(8))
COLUMNS = ["--record-size", "4", "--column", "u16@0:id"]


def load(rows, target, *options, **popen):
    """A load of rows (text) into target with the u8 column v; status,
    standard output and standard error."""
    done = subprocess.run([TOOL, "load", "-", "--layout", "v:u8", "-o", target, *options], input=rows.encode(),
                          capture_output=True, timeout=60, **popen)
    return done.returncode, done.stdout, done.stderr.decode()


def waiting_load(target, *options, rows=b"v\n65\n", stdin=subprocess.PIPE, **popen):
    """A load that has read rows and waits for more on its open standard input."""
    process = subprocess.Popen([TOOL, "load", "-", "--layout", "v:u8", "-o", target, *options], stdin=stdin,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, **popen)
    process.stdin.write(rows)
    process.stdin.flush()
    return process


def stopped_by(test, process, stop):
    """Sends a stop signal: the load ends by it and says nothing."""
    process.send_signal(stop)
    test.assertEqual(process.wait(timeout=30), -stop)
    process.stdin.close()
    test.assertEqual(process.stderr.read(), b"")
    for pipe in (process.stdout, process.stderr):
        if pipe is not None:
            pipe.close()


def wait_until(condition, what):
    deadline = time.monotonic() + 30
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("never came: " + what)
        time.sleep(0.005)


def need(command, package):
    if shutil.which(command) is None:
        raise AssertionError(f"{command} is missing: install the Debian package {package}")


def write(path, data, mode=None):
    with open(path, "wb") as file:
        file.write(data)
    if mode is not None:
        os.chmod(path, mode)


def attributes(path):
    return {name: os.getxattr(path, name) for name in os.listxattr(path)}


class TwoWriters(unittest.TestCase):
    """One writer at a time; none loses another's edit."""

    def test_two_loads_that_edit_one_file_lose_no_edit(self):
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "shared.dat")
            for run in range(40):
                with self.subTest(run=run):
                    write(target, RECORDS)
                    edits = {1: 1001, 6: 1006}
                    loads = {}
                    for number in edits:
                        loads[number] = subprocess.Popen(
                            [TOOL, "load", "-", *COLUMNS, "--template", target, "--keep-other-records", "-o",
                             target], stdin=subprocess.PIPE, stderr=subprocess.PIPE)
                    # Both have the file open before either has its row.
                    for process in loads.values():
                        wait_until(lambda: opened_in(process.pid, directory), "the load's open file")
                    for number, process in loads.items():
                        process.stdin.write(f"record,id\n{number},{edits[number]}\n".encode())
                    for process in loads.values():
                        process.stdin.close()
                    statuses = {number: (process.wait(timeout=60), process.stderr.read().decode())
                                for number, process in loads.items()}
                    for process in loads.values():
                        process.stderr.close()
                    data = read(target)
                    for number, (status, err) in statuses.items():
                        record = data[4 * number:4 * number + 4]
                        if status == 0:
                            self.assertEqual(record, edits[number].to_bytes(2, "little") + RECORDS[4 * number + 2:
                                                                                                   4 * number + 4],
                                             f"the edit of record {number} is lost; {statuses}")
                        else:
                            self.assertEqual(status, 1, err)
                            self.assertIn("real48 load: ", err)
                    for number in set(range(8)) - set(edits):
                        self.assertEqual(data[4 * number:4 * number + 4], RECORDS[4 * number:4 * number + 4])
                    self.assertEqual(sorted(os.listdir(directory)), ["shared.dat"])

    def test_a_load_waits_for_the_lock_of_another_writer_and_says_so(self):
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "target.dat")
            write(target, b"old")
            with open(target, "rb") as holder:
                fcntl.flock(holder, fcntl.LOCK_EX)  # as flock(1) takes it
                process = subprocess.Popen([TOOL, "load", "-", "--layout", "v:u8", "-o", target],
                                           stdin=subprocess.PIPE, stderr=subprocess.PIPE)
                process.stdin.write(b"v\n65\n")
                process.stdin.close()
                message = process.stderr.readline().decode()
                self.assertEqual(message, f"real48 load: '{target}' is locked by another load or writer: waiting for it\n")
                time.sleep(0.2)
                self.assertIsNone(process.poll(), "the load did not wait")
                self.assertEqual(read(target), b"old")
            self.assertEqual(process.wait(timeout=30), 0)
            self.assertEqual(process.stderr.read(), b"")
            process.stderr.close()
            self.assertEqual(read(target), b"A")
            # A stop ends the wait, the file as it was and nothing beside it.
            with open(target, "rb") as holder:
                fcntl.flock(holder, fcntl.LOCK_EX)
                process = subprocess.Popen([TOOL, "load", "-", "--layout", "v:u8", "-o", target],
                                           stdin=subprocess.PIPE, stderr=subprocess.PIPE)
                process.stderr.readline()
                stopped_by(self, process, signal.SIGTERM)
            self.assertEqual((read(target), os.listdir(directory)), (b"A", ["target.dat"]))

    def test_a_template_that_a_writer_holds_is_refused(self):
        with tempfile.TemporaryDirectory() as directory:
            original = os.path.join(directory, "original.dat")
            target = os.path.join(directory, "target.dat")
            write(original, RECORDS)
            write(target, b"untouched")
            with open(original, "rb") as holder:
                fcntl.flock(holder, fcntl.LOCK_EX)
                done = subprocess.run([TOOL, "load", "-", *COLUMNS, "--template", original, "--keep-other-records",
                                       "-o", target], input=b"record,id\n1,5\n", capture_output=True, timeout=30)
            self.assertEqual((done.returncode, done.stderr.decode()),
                             (1, f"real48 load: --template '{original}' is locked by another writer, which is "
                                 f"replacing it; load again when it is done; '{target}' is kept as it was\n"))
            self.assertEqual((read(target), sorted(os.listdir(directory))),
                             (b"untouched", ["original.dat", "target.dat"]))

    def test_a_file_that_another_writer_changed_meanwhile_is_refused(self):
        def append(path):
            with open(path, "ab") as file:
                file.write(b"!")

        def replace(path):
            write(path + ".new", RECORDS)
            os.rename(path + ".new", path)

        # (what is changed while the load waits for rows, how, the message,
        # the target's bytes after it)
        cases = [
            ("target", append, "cannot replace '{target}': another writer changed it while this load ran; "
                               "'{target}' is kept as it was", RECORDS + b"!"),
            ("target", replace, "cannot replace '{target}': another writer changed it while this load ran; "
                                "'{target}' is kept as it was", RECORDS),
            ("original", append, "--template '{original}' changed while this load read it; '{target}' is kept as "
                                 "it was", RECORDS),
            ("original", replace, "--template '{original}' changed while this load read it; '{target}' is kept "
                                  "as it was", RECORDS),
            ("new", lambda path: write(path, b"made"), "cannot write '{target}': another writer made it while "
                                                       "this load ran; it is kept as that writer made it", b"made"),
        ]
        for changed, how, message, left in cases:
            for environment in (None, NO_TMPFILE):
                with self.subTest(changed=changed, how=how.__name__, named=environment is not None), \
                        tempfile.TemporaryDirectory() as directory:
                    original = os.path.join(directory, "original.dat")
                    target = os.path.join(directory, "target.dat")
                    write(original, RECORDS)
                    if changed != "new":
                        write(target, RECORDS)
                    process = subprocess.Popen([TOOL, "load", "-", *COLUMNS, "--template", original,
                                                "--keep-other-records", "-o", target], stdin=subprocess.PIPE,
                                               stderr=subprocess.PIPE, env=environment)
                    process.stdin.write(b"record,id\n1,5\n")
                    process.stdin.flush()
                    wait_until(lambda: opened_in(process.pid, directory), "the load's open files")
                    time.sleep(0.1)  # the template is open and locked too
                    how(target if changed != "original" else original)
                    process.stdin.close()
                    self.assertEqual(process.wait(timeout=30), 1)
                    self.assertEqual(process.stderr.read().decode(),
                                     "real48 load: " + message.format(target=target, original=original) + "\n")
                    process.stderr.close()
                    self.assertEqual(read(target), left)
                    self.assertEqual(sorted(n for n in os.listdir(directory) if not n.endswith(".new")),
                                     ["original.dat", "target.dat"])


@unittest.skipUnless(os.geteuid() == 0, "files of other owners and another user's loads need root: run the tests "
                                        "as root")
class Rights(unittest.TestCase):
    """Only what the caller may write is replaced, and what it cannot keep
    is refused unless --replace-protected says otherwise. Run by root, as
    nobody."""

    def test_what_the_caller_may_not_write_or_keep_is_refused(self):
        tool = tool_for_nobody(self)
        # (folder mode, file owner and mode, options, status, message or the
        # new file's owner and mode)
        cases = [
            (0o777, 0, 0o444, [], 1, "cannot replace '{target}': this user may not write it (mode 0444, owner "
                                     "root); give --replace-protected to replace it all the same"),
            (0o777, 0, 0o444, ["--replace-protected"], 0, (NOBODY, NOGROUP, 0o444)),
            (0o777, 0, 0o666, [], 1, "cannot replace '{target}': it belongs to root and the group root, which a "
                                     "file that this user makes cannot keep; give --replace-protected to replace "
                                     "it all the same, as this user's; '{target}' is kept as it was"),
            (0o777, 0, 0o666, ["--replace-protected"], 0, (NOBODY, NOGROUP, 0o666)),
            (0o777, NOBODY, 0o444, [], 1, "cannot replace '{target}': this user may not write it (mode 0444, owner "
                                          "nobody); give --replace-protected to replace it all the same"),
            (0o777, NOBODY, 0o444, ["--replace-protected"], 0, (NOBODY, NOGROUP, 0o444)),
            (0o1777, 0, 0o666, [], 1, "cannot replace '{target}': its folder '{folder}' is sticky (mode 1777), "
                                      "where only the file's owner (root), the folder's owner (root) or root may "
                                      "replace a file; '{target}' is kept as it was"),
            (0o1777, 0, 0o666, ["--replace-protected"], 1, "cannot replace '{target}': its folder '{folder}' is "
                                                           "sticky (mode 1777)"),
            (0o1777, NOBODY, 0o644, [], 0, (NOBODY, NOGROUP, 0o644)),
        ]
        for folder_mode, owner, mode, options, status, expected in cases:
            with self.subTest(folder=oct(folder_mode), owner=owner, mode=oct(mode), options=options), \
                    tempfile.TemporaryDirectory() as directory:
                os.chmod(directory, 0o755)
                folder = os.path.join(directory, "shared")
                os.mkdir(folder)
                os.chmod(folder, folder_mode)
                target = os.path.join(folder, "r.dat")
                write(target, b"old", mode)
                os.chown(target, owner, NOGROUP if owner == NOBODY else 0)
                # A refusal comes before any row is read: none ever comes to it.
                process = subprocess.Popen([tool, "load", "-", "--layout", "v:u8", "-o", target, *options],
                                           stdin=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=as_nobody)
                if status == 0:
                    process.stdin.write(b"v\n65\n")
                    process.stdin.close()
                try:
                    self.assertEqual(process.wait(timeout=30), status)
                finally:
                    process.kill()
                    process.stdin.close()
                done = subprocess.CompletedProcess(process.args, status, b"", process.stderr.read())
                process.stderr.close()
                after = os.stat(target)
                if status == 0:
                    self.assertEqual(done.stderr, b"")
                    self.assertEqual((after.st_uid, after.st_gid, after.st_mode & 0o7777), expected)
                    self.assertEqual(read(target), b"A")
                else:
                    self.assertIn(expected.format(target=target, folder=folder), done.stderr.decode())
                    self.assertEqual((read(target), after.st_uid, after.st_mode & 0o7777), (b"old", owner, mode))
                self.assertEqual(os.listdir(folder), ["r.dat"])

    def test_root_replaces_any_file_keeping_its_owner(self):
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "r.dat")
            write(target, b"old", 0o444)
            os.chown(target, NOBODY, NOGROUP)
            self.assertEqual(load("v\n65\n", target), (0, b"", ""))
            after = os.stat(target)
            self.assertEqual((after.st_uid, after.st_gid, after.st_mode & 0o7777, read(target)),
                             (NOBODY, NOGROUP, 0o444, b"A"))


class Attributes(unittest.TestCase):
    """The new file keeps what cp -a keeps."""

    def test_extended_attributes_and_acls_are_kept(self):
        need("setfattr", "attr")
        need("setfacl", "acl")
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "x.dat")
            for environment in (None, NO_TMPFILE):
                with self.subTest(named=environment is not None):
                    write(target, b"old", 0o640)
                    subprocess.run(["setfattr", "-n", "user.note", "-v", "keepme", target], check=True)
                    subprocess.run(["setfattr", "-n", "user.empty", target], check=True)
                    subprocess.run(["setfacl", "-m", f"u:{NOBODY}:rw", target], check=True)
                    if os.geteuid() == 0:
                        subprocess.run(["setfattr", "-n", "trusted.mark", "-v", "root's", target], check=True)
                    before = attributes(target)
                    self.assertIn("system.posix_acl_access", before)
                    mode = os.stat(target).st_mode
                    self.assertEqual(load("v\n65\n", target, env=environment), (0, b"", ""))
                    self.assertEqual((attributes(target), os.stat(target).st_mode, read(target)),
                                     (before, mode, b"A"))
                    acl = subprocess.run(["getfacl", "-n", "-c", target], capture_output=True, text=True).stdout
                    self.assertIn(f"user:{NOBODY}:rw-", acl)
                    self.assertEqual(os.listdir(directory), ["x.dat"])

    def test_an_acl_that_the_folder_gives_is_taken_off_a_file_that_had_none(self):
        need("setfacl", "acl")
        with tempfile.TemporaryDirectory() as directory:
            subprocess.run(["setfacl", "-d", "-m", f"u:{NOBODY}:rwx", directory], check=True)
            target = os.path.join(directory, "x.dat")
            write(target, b"old")
            os.removexattr(target, "system.posix_acl_access")  # as a file made before the folder's ACL
            os.chmod(target, 0o600)
            self.assertEqual(load("v\n65\n", target), (0, b"", ""))
            self.assertEqual((attributes(target), os.stat(target).st_mode & 0o7777), ({}, 0o600))

    def test_an_attribute_that_cannot_be_kept_keeps_the_file(self):
        need("setfattr", "attr")
        environment = dict(os.environ, LD_PRELOAD=os.path.join(BIN, "real48_xattr_fails.so"),
                           ASAN_OPTIONS="verify_asan_link_order=0")
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "x.dat")
            write(target, b"old")
            subprocess.run(["setfattr", "-n", "user.note", "-v", "keepme", target], check=True)
            self.assertEqual(load("v\n65\n", target, env=environment),
                             (1, b"", f"real48 load: cannot write '{target}': cannot keep the extended attribute "
                                      f"'user.note': Input/output error; '{target}' is kept as it was\n"))
            self.assertEqual((read(target), attributes(target), os.listdir(directory)),
                             (b"old", {"user.note": b"keepme"}, ["x.dat"]))
            # A file without attributes sets none.
            os.removexattr(target, "user.note")
            self.assertEqual(load("v\n65\n", target, env=environment), (0, b"", ""))

    @unittest.skipUnless(os.geteuid() == 0, "a trusted attribute needs root to set: run the tests as root")
    def test_what_a_caller_other_than_root_can_never_set_is_not_kept(self):
        need("setfattr", "attr")
        tool = tool_for_nobody(self)
        with tempfile.TemporaryDirectory() as directory:
            os.chmod(directory, 0o777)
            target = os.path.join(directory, "x.dat")
            write(target, b"old")
            os.chown(target, NOBODY, NOGROUP)
            subprocess.run(["setfattr", "-n", "user.note", "-v", "keepme", target], check=True)
            subprocess.run(["setfattr", "-n", "trusted.mark", "-v", "root's", target], check=True)
            subprocess.run(["setfattr", "-n", "security.mark", "-v", "root's", target], check=True)
            done = subprocess.run([tool, "load", "-", "--layout", "v:u8", "-o", target], input=b"v\n65\n",
                                  capture_output=True, timeout=60, preexec_fn=as_nobody)
            self.assertEqual((done.returncode, done.stderr), (0, b""))
            self.assertEqual((attributes(target), read(target)), ({"user.note": b"keepme"}, b"A"))


class Descriptors(unittest.TestCase):
    """Descriptors and special files are written into as they are."""

    def test_descriptors_and_devices_are_written_into(self):
        with tempfile.TemporaryDirectory() as directory:
            appended = os.path.join(directory, "app.dat")
            link = os.path.join(directory, "out.link")
            os.symlink("/dev/stdout", link)
            # (OUT, where its descriptor goes: a pipe, or a file opened to
            # append); a name that ends in / names the descriptor that the
            # tool is given, whatever its number.
            for target, into in (("-", "append"), ("/dev/stdout", "append"), ("/dev/stdout", "pipe"),
                                 ("/dev/fd/1", "append"), ("/proc/self/fd/1", "pipe"), (link, "append"),
                                 ("/dev/fd/", "pipe"), ("/dev/fd/", "append"), ("/proc/self/fd/", "append")):
                with self.subTest(target=target, into=into):
                    write(appended, b"earlier ")
                    inode = os.stat(appended).st_ino
                    with open(appended, "ab") as file:
                        reading, writing = os.pipe()
                        given = writing if into == "pipe" else file.fileno()
                        named = target + str(given) if target.endswith("/") else target
                        popen = {"pass_fds": (given,)} if target.endswith("/") else {"stdout": given}
                        process = subprocess.Popen([TOOL, "load", "-", "--layout", "v:u8", "-o", named],
                                                   stdin=subprocess.PIPE, stderr=subprocess.PIPE, **popen)
                        os.close(writing)
                        _, err = process.communicate(b"v\n65\n66\n", timeout=30)
                        piped = os.read(reading, 100)
                        os.close(reading)
                    self.assertEqual((process.returncode, err), (0, b""))
                    if into == "pipe":
                        self.assertEqual((piped, read(appended)), (b"AB", b"earlier "))
                    else:
                        self.assertEqual((piped, read(appended)), (b"", b"earlier AB"))
                    self.assertEqual(os.stat(appended).st_ino, inode)
            self.assertEqual(sorted(os.listdir(directory)), ["app.dat", "out.link"])

    def test_devices_and_the_refused_targets(self):
        with tempfile.TemporaryDirectory() as directory:
            rows = os.path.join(directory, "rows.csv")
            write(rows, b"v\n65\n")
            # (OUT or --template, status, message)
            cases = [
                (["-o", "/dev/null"], 0, ""),
                (["-o", "/dev/full"], 1, "real48 load: cannot write '/dev/full': No space left on device\n"),
                (["-o", "/dev/fd/9"], 1, "real48 load: cannot write '/dev/fd/9': descriptor 9 is not open\n"),
                (["-o", "/dev/stdin"], 1, "real48 load: cannot write '/dev/stdin': descriptor 0 is open for "
                                          "reading only\n"),
                (["-o", os.path.join(directory, "t.dat"), "--template", "-", "--keep-other-records"], 1,
                 "real48 load: --template - is not a regular file: its records are read by number, and standard "
                 "input cannot be (a file named - is ./-)\n"),
            ]
            for options, status, message in cases:
                with self.subTest(options=options):
                    with open(rows, "rb") as stdin:
                        done = subprocess.run([TOOL, "load", "-", "--layout", "v:u8", *options], stdin=stdin,
                                              capture_output=True, timeout=30)
                    self.assertEqual((done.returncode, done.stdout, done.stderr.decode()), (status, b"", message))
                    self.assertEqual(os.listdir(directory), ["rows.csv"])


class TemporaryNames(unittest.TestCase):
    """The named temporary file wherever the unnamed one cannot be placed."""

    @unittest.skipUnless(os.geteuid() == 0, "a mount namespace without /proc needs root: run the tests as root")
    def test_without_proc_the_named_file_is_used(self):
        need("unshare", "util-linux")
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "np.dat")
            for exists in (False, True):
                with self.subTest(exists=exists):
                    done = subprocess.run(["unshare", "-m", "sh", "-c", 'umount -l /proc && exec "$@"', "sh", TOOL,
                                           "load", "-", "--layout", "v:u8", "-o", target],
                                          input=b"v\n65\n", capture_output=True, timeout=60)
                    # A sanitized tool reads its options from /proc, and without
                    # it warns and ends with a failed leak check.
                    err = [line for line in done.stderr.decode().splitlines()
                           if not (os.environ.get("REAL48_SANITIZED") == "1" and line.startswith("=="))]
                    self.assertEqual(err, [])
                    if os.environ.get("REAL48_SANITIZED") != "1":
                        self.assertEqual(done.returncode, 0)
                    self.assertEqual((read(target), os.listdir(directory)), (b"A", ["np.dat"]))

    def test_a_long_name_gets_a_short_temporary_name(self):
        with tempfile.TemporaryDirectory() as directory:
            for name in ("n" * 247, "n" * 249, "n" * 255, "\u00e9" * 127, "n" + "\u00e9" * 127):
                for environment in (None, NO_TMPFILE):
                    with self.subTest(bytes=len(name.encode()), named=environment is not None):
                        target = os.path.join(directory, name)
                        write(target, b"old")
                        process = waiting_load(target, env=environment)
                        if environment is not None:
                            wait_until(lambda: len(os.listdir(directory)) == 2, "the named file")
                            temporary = [n for n in os.listdir(directory) if n != name][0]
                            self.assertLessEqual(len(temporary.encode()), 255)
                            self.assertRegex(temporary, r"^\.n*\u00e9*\.[0-9a-f]{6}$")
                            self.assertTrue(name.startswith(temporary[1:-7]), temporary)
                        _, err = process.communicate(b"66\n", timeout=30)
                        self.assertEqual((process.returncode, err), (0, b""))
                        self.assertEqual((read(target), os.listdir(directory)), (b"AB", [name]))
                        os.unlink(target)


# The signals whose default is to end the process, each a stop.
STOPS = [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGALRM, signal.SIGUSR1,
         signal.SIGUSR2, signal.SIGXCPU, signal.SIGXFSZ, signal.SIGVTALRM, signal.SIGPROF, signal.SIGPIPE,
         signal.SIGIO, signal.SIGPWR, signal.SIGRTMIN, signal.SIGRTMAX]


def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class Stops(unittest.TestCase):
    def test_every_stop_signal_removes_the_named_file(self):
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "target.dat")
            write(target, b"untouched")
            for stop in STOPS:
                with self.subTest(signal=stop.name if hasattr(stop, "name") else stop):
                    process = waiting_load(target, env=NO_TMPFILE, preexec_fn=no_core)
                    wait_until(lambda: len(os.listdir(directory)) == 2, "the named file")
                    stopped_by(self, process, stop)
                    self.assertEqual((read(target), os.listdir(directory)), (b"untouched", ["target.dat"]))

    def test_a_stop_signal_ignored_at_start_stays_ignored(self):
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "target.dat")
            for ignored in (signal.SIGQUIT, signal.SIGUSR1, signal.SIGALRM, signal.SIGPIPE):
                with self.subTest(signal=ignored.name):
                    write(target, b"old")
                    process = waiting_load(target, env=NO_TMPFILE,
                                           preexec_fn=lambda: signal.signal(ignored, signal.SIG_IGN))
                    wait_until(lambda: len(os.listdir(directory)) == 2, "the named file")
                    process.send_signal(ignored)
                    time.sleep(0.2)
                    _, err = process.communicate(b"66\n", timeout=30)
                    self.assertEqual((process.returncode, err), (0, b""))
                    self.assertEqual((read(target), os.listdir(directory)), (b"AB", ["target.dat"]))

    def test_a_write_past_the_size_limit_is_a_write_error(self):
        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (100 << 10, 100 << 10))

        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "target.dat")
            write(target, b"untouched")
            for environment in (None, NO_TMPFILE):
                with self.subTest(named=environment is not None):
                    status, _, err = load("v\n" + "1\n" * 200000, target, env=environment, preexec_fn=small_files)
                    self.assertEqual((status, err), (1, f"real48 load: cannot write '{target}': File too large; "
                                                        f"'{target}' is kept as it was\n"))
                    self.assertEqual((read(target), os.listdir(directory)), (b"untouched", ["target.dat"]))

    def test_the_rename_is_the_one_point_of_no_return(self):
        need("strace", "strace")
        with tempfile.TemporaryDirectory() as directory:
            target = os.path.join(directory, "target.dat")
            # (whether OUT exists, the call at which SIGTERM comes, the status, whether OUT is new)
            cases = [
                (True, "fsync", -signal.SIGTERM, False),
                (True, "linkat", -signal.SIGTERM, False),
                (True, "rename", 0, True),
                (False, "fsync", -signal.SIGTERM, False),
                (False, "linkat", 0, True),
            ]
            for exists, call, status, replaced in cases:
                with self.subTest(exists=exists, call=call):
                    if exists:
                        write(target, b"untouched")
                    elif os.path.exists(target):
                        os.unlink(target)
                    done = subprocess.run(["strace", "-o", "/dev/null", "-e", f"inject={call}:signal=SIGTERM:when=1",
                                           TOOL, "load", "-", "--layout", "v:u8", "-o", target],
                                          input=b"v\n65\n", capture_output=True, timeout=60,
                                          env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
                    self.assertEqual(done.returncode, status, done.stderr)
                    if replaced:
                        self.assertEqual(done.stderr.decode(), f"real48 load: '{target}' is replaced: SIGTERM came "
                                                               "after the point of no return, and the load is done\n")
                        self.assertEqual(read(target), b"A")
                    else:
                        self.assertEqual(done.stderr, b"")
                        self.assertEqual(read(target) if exists else os.path.exists(target),
                                         b"untouched" if exists else False)
                    self.assertEqual(os.listdir(directory), ["target.dat"] if exists or replaced else [])
            # At the very end, when the tool has given the stop signals back
            # to their default: still no end by the signal with OUT new.
            arguments = [TOOL, "load", "-", "--layout", "v:u8", "-o", target, "--jobs", "1"]
            environment = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
            trace = subprocess.run(["strace", "-o", "/dev/stderr", "-e", "trace=rt_sigaction", *arguments],
                                   input=b"v\n65\n", capture_output=True, timeout=60, env=environment)
            last = trace.stderr.decode().count("\nrt_sigaction(") + trace.stderr.decode().startswith("rt_sigaction(")
            write(target, b"untouched")
            done = subprocess.run(["strace", "-o", "/dev/null", "-e",
                                   f"inject=rt_sigaction:signal=SIGTERM:when={last}", *arguments],
                                  input=b"v\n65\n", capture_output=True, timeout=60, env=environment)
            self.assertEqual((done.returncode, read(target)), (0, b"A"), done.stderr)


if __name__ == "__main__":
    unittest.main()
