#!/usr/bin/python3
"""scripts/deps while another package manager run holds its lock: it says it waits, runs no
apt-get until the lock is released, then goes on. Hermetic: the script is pointed at lock files
of the test's own (GLIMORA_APT_LOCKS) and finds stand-ins for dpkg-query, apt-get and sudo first
on PATH, which record what they were asked and install nothing.

Usage: test_deps_lock.py SCRIPTS_DEPS"""

import fcntl
import os
import select
import subprocess
import sys
import tempfile
import time

DEPS = sys.argv[1]
# How long the waits for the script's answers may take on a busy machine.
PATIENCE = 60

FAKES = {
    # Nothing is installed: the script wants every package.
    "dpkg-query": "#!/bin/sh\nexit 1\n",
    "apt-get": '#!/bin/sh\necho "$*" >>"$FAKE_APT_LOG"\n',
    "sudo": '#!/bin/sh\nexec "$@"\n',
}


def hold(path, kind):
    """Takes the lock on path as apt does (fcntl) or with flock; returns the open file."""
    f = open(path, "w")
    if kind == "fcntl":
        fcntl.lockf(f, fcntl.LOCK_EX)
    else:
        fcntl.flock(f, fcntl.LOCK_EX)
    return f


def read_line(stream, deadline):
    """The next line of stream, or None at its end or at the deadline."""
    line = b""
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            return None
        byte = os.read(stream.fileno(), 1)
        if not byte:
            return None
        line += byte
    return line.decode()


def run_case(name, kind):
    """kind: "fcntl" or "flock" (the lock is held until the script waits), or "none"."""
    with tempfile.TemporaryDirectory() as tmp:
        bin_dir = os.path.join(tmp, "bin")
        os.mkdir(bin_dir)
        for tool, text in FAKES.items():
            path = os.path.join(bin_dir, tool)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        log = os.path.join(tmp, "apt.log")
        free, taken = os.path.join(tmp, "lists.lock"), os.path.join(tmp, "lock-frontend")
        open(free, "w").close()
        holder = hold(taken, kind) if kind != "none" else None
        env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"], FAKE_APT_LOG=log,
                   GLIMORA_APT_LOCKS=f"{free} {taken}")
        script = subprocess.Popen([DEPS], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        failures = []
        try:
            deadline = time.monotonic() + PATIENCE
            if holder:
                line = read_line(script.stderr, deadline)
                if line is None or "waiting" not in line or taken not in line:
                    failures.append(f"no line saying it waits for {taken}: {line!r}")
                elif os.path.exists(log):
                    failures.append("apt-get ran while the lock was held")
                holder.close()  # the other run ends
            try:
                script.wait(timeout=PATIENCE)
            except subprocess.TimeoutExpired:
                failures.append("it did not go on once the lock was free")
            rest = script.stderr.read().decode() if script.poll() is not None else ""
            if not holder and "waiting" in rest:
                failures.append(f"it said it waits with no lock held: {rest!r}")
            if script.returncode != 0:
                failures.append(f"exit code {script.returncode}: {rest!r}")
            calls = open(log).read().splitlines() if os.path.exists(log) else []
            if len(calls) != 2 or " update" not in " " + calls[0] or " install " not in " " + calls[1] + " ":
                failures.append(f"apt-get was not asked to update, then to install: {calls!r}")
            elif not all("DPkg::Lock::Timeout=" in call for call in calls):
                failures.append(f"apt-get was not told to wait for dpkg's lock: {calls!r}")
            elif "cmake" not in calls[1].split():
                failures.append(f"the missing packages were not asked for: {calls[1]!r}")
        finally:
            if script.poll() is None:
                script.kill()
                script.wait()
        print(("FAIL" if failures else "PASS") + f": {name}" + "".join(f"\n  {f}" for f in failures))
        return not failures


CASES = [
    ("lock held with fcntl, as apt does", "fcntl"),
    ("lock held with flock", "flock"),
    ("no lock held", "none"),
]
results = [run_case(name, kind) for name, kind in CASES]
print(f"deps lock: {sum(results)} passed, {len(results) - sum(results)} failed")
sys.exit(0 if all(results) else 1)
