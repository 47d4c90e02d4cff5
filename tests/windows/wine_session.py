"""The Wine installation that the Windows tests run under, and one session
of it for a whole test run: a prefix of its own in the build tree and one
persistent server, so that a program starts in a few hundredths of a second
instead of most of a second.

    wine_session.py start | stop
"""

import os
import shutil
import subprocess
import sys

LOADER_PLACES = ["/usr/lib/wine/wine64"]
SERVER_PLACES = ["/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver"]


def find(name, places, package):
    for place in [shutil.which(name)] + places:
        if place and os.access(place, os.X_OK):
            return place
    raise AssertionError(f"{name} is missing: install the Debian package {package}"
                         " (scripts/install-test-dependencies wine64)")


def loader():
    return find("wine64", LOADER_PLACES, "wine64")


def server():
    return find("wineserver", SERVER_PLACES, "wine64")


def environment():
    """The environment for a program under Wine: the session's prefix, no
    debugging output, and no debugger started on a crash."""
    env = dict(os.environ)
    env["WINEPREFIX"] = os.environ["WINEPREFIX"]
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = "winedbg.exe=d"
    return env


def start():
    prefix = os.environ["WINEPREFIX"]
    env = environment()
    os.makedirs(prefix, exist_ok=True)
    # Persistent for ten minutes after its last program, and stopped at the
    # end; a server already running for the prefix is kept. Its output is
    # not the test's: a test runner waits for every holder of its pipes.
    subprocess.run([server(), "-p600"], env=env, timeout=60, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Makes the prefix when it is new. The first program of a session also
    # starts Wine's own services, which stay while the server does: they
    # start here, so that no test's tracer follows them and waits for their end.
    first = [] if os.path.exists(os.path.join(prefix, "system.reg")) else ["-i"]
    subprocess.run([loader(), "wineboot"] + first, env=env, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)


def stop():
    subprocess.run([server(), "-k"], env=environment(), timeout=60)


if __name__ == "__main__":
    {"start": start, "stop": stop}[sys.argv[1]]()
