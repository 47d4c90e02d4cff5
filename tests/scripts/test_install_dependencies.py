"""scripts/install-test-dependencies on a machine of its own making: dpkg,
apt-get and id are stand-ins on the path, so that any package can be
missing, the caller root or not, and the package lock held, while nothing
is installed. The stand-in apt-get logs each call and prints a line of
progress, as apt does."""

import os
import subprocess
import tempfile
import time
import unittest

SOURCE = os.environ.get("SOURCE_DIR") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(SOURCE, "scripts", "install-test-dependencies")

STAND_INS = {
    # Installed unless named in MISSING.
    "dpkg-query": """#!/bin/sh
for name; do :; done
case " $MISSING " in *" $name "*) exit 1 ;; esac
echo "install ok installed amd64"
""",
    "dpkg": """#!/bin/sh
case $1 in --print-architecture) echo amd64 ;; esac
""",
    "id": """#!/bin/sh
echo "$CALLER"
""",
    "apt-get": """#!/bin/sh
echo "$*" >> "$APT_LOG"
echo "Reading package lists... Done"
""",
}


def lists():
    """The script's groups build and default, as it defines them."""
    with open(SCRIPT, encoding="utf-8") as script:
        text = script.read()
    build = text.partition("\nbuild=(")[2].partition(")")[0].split()
    default = build + text.partition("\ndefault=(")[2].partition(")")[0].replace('"${build[@]}"', "").split()
    return build, default


class InstallTestDependencies(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)
        self.bin = os.path.join(self.work.name, "bin")
        os.mkdir(self.bin)
        for name, text in STAND_INS.items():
            path = os.path.join(self.bin, name)
            with open(path, "w", encoding="utf-8") as stand_in:
                stand_in.write(text)
            os.chmod(path, 0o755)
        self.admin = os.path.join(self.work.name, "dpkg")
        os.mkdir(self.admin)
        self.log = os.path.join(self.work.name, "apt.log")

    def run_script(self, *arguments, missing=(), caller=0, **settings):
        environment = dict(os.environ, PATH=self.bin + ":" + os.environ["PATH"], MISSING=" ".join(missing),
                           CALLER=str(caller), APT_LOG=self.log, DPKG_ADMINDIR=self.admin, APT_LOCK_TIMEOUT="60",
                           APT_LISTS_DIR=os.path.join(self.work.name, "no-lists"))
        environment.update(settings)
        done = subprocess.run([SCRIPT, *arguments], capture_output=True, text=True, env=environment, timeout=60)
        return done.returncode, done.stdout, done.stderr

    def apt_calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as log:
            return log.read().splitlines()

    def test_an_ordinary_user_is_given_one_command_for_both_steps(self):
        build, default = lists()
        tools = [package for package in default if package not in build]
        cases = [
            # Something of the build missing: it stops, the command has the tests' too.
            (["cmake", "strace"], 1, "missing Debian packages: cmake; as root, run:\n"
                                     "apt-get update && apt-get install -y cmake strace\n"),
            # Only the tests' tools missing: the build goes on, the command is named.
            (["strace", "valgrind"], 0, "scripts/test will need Debian packages not installed: strace valgrind; "
                                        "as root, run:\napt-get update && apt-get install -y strace valgrind\n"),
            ([], 0, ""),
        ]
        for missing, status, said in cases:
            with self.subTest(missing=missing):
                self.assertEqual(self.run_script("--for", "build", missing=missing, caller=1000), (status, "", said))
        # The tests' own step names only its own group's packages, all of them.
        self.assertEqual(self.run_script(missing=[tools[0], "cmake"], caller=1000),
                         (1, "", f"missing Debian packages: cmake {tools[0]}; as root, run:\n"
                                 f"apt-get update && apt-get install -y cmake {tools[0]}\n"))
        self.assertEqual(self.apt_calls(), [], "nothing is installed for an ordinary user")

    def test_root_installs_its_own_steps_packages_with_apts_output_waiting_for_the_lock(self):
        status, out, err = self.run_script("--for", "build", missing=["cmake", "strace"])
        self.assertEqual((status, err), (0, ""))
        # apt's own lines are shown, not thrown away.
        self.assertEqual(out, "installing cmake\n" + "Reading package lists... Done\n" * 2)
        self.assertEqual(self.apt_calls(), ["-o DPkg::Lock::Timeout=60 update",
                                            "-o DPkg::Lock::Timeout=60 install -y cmake"])
        # Only the tests' tools missing: root leaves them to scripts/test.
        self.assertEqual(self.run_script("--for", "build", missing=["strace"]), (0, "", ""))

    def hold(self, lock, seconds):
        """Another process that holds lock for so many seconds, as another
        apt would: a lock of the kind apt takes (fcntl's), which /proc/locks
        lists with its holder."""
        holder = subprocess.Popen(["python3", "-c", "import fcntl, time\n"
                                   f"lock = open({lock!r}, 'w'); fcntl.lockf(lock, fcntl.LOCK_EX)\n"
                                   f"print('held', flush=True); time.sleep({seconds})"],
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        self.assertEqual(holder.stdout.readline(), "held\n")
        return holder

    def test_the_holder_of_dpkgs_lock_is_named_and_apt_waits_for_it(self):
        lock = os.path.join(self.admin, "lock-frontend")
        holder = self.hold(lock, 60)
        status, out, _ = self.run_script(missing=["strace"])
        self.assertEqual(status, 0)
        self.assertIn(f"waiting up to 60 s for the package lock {lock}, held by process {holder.pid} (python3)\n", out)
        self.assertEqual(self.apt_calls()[-1], "-o DPkg::Lock::Timeout=60 install -y strace")

    def test_an_update_waits_for_the_lock_of_apts_lists(self):
        lists = os.path.join(self.work.name, "lists")
        os.mkdir(lists)
        lock = os.path.join(lists, "lock")
        holder = self.hold(lock, 2)
        started = time.monotonic()
        status, out, _ = self.run_script(missing=["strace"], APT_LISTS_DIR=lists)
        self.assertEqual(status, 0)
        self.assertIn(f"waiting up to 60 s for the package lock {lock}, held by process {holder.pid} (python3)\n", out)
        self.assertGreaterEqual(time.monotonic() - started, 1.5, "the update waited for the holder to let go")
        self.assertEqual(self.apt_calls()[0], "-o DPkg::Lock::Timeout=60 update")

if __name__ == "__main__":
    unittest.main(verbosity=2)
