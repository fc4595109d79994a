#!/usr/bin/env python3
"""Progress output of `lumreport render`: shown only on a terminal, in
colour unless NO_COLOR is set (or TERM is dumb). Standard error is a pseudo
terminal here. Usage: test-progress.py LUMREPORT SOURCE_DIR"""
import os
import pty
import subprocess
import sys
import tempfile

lumreport, src = sys.argv[1], sys.argv[2]
data = os.path.join(src, "app/tests/data")
failures = 0


def render(env_extra, tty):
    env = {k: v for k, v in os.environ.items() if k not in ("NO_COLOR", "TERM")}
    env.update(env_extra)
    with tempfile.TemporaryDirectory() as tmp:
        args = [lumreport, "render", "--design", data + "/orders.json",
                "--data", "Customers=" + data + "/customers.dbf",
                "--data", "Orders=" + data + "/orders.dbf",
                "--fonts", os.path.join(src, "fonts"), "-o", os.path.join(tmp, "o.pdf")]
        if not tty:
            return subprocess.run(args, env=env, capture_output=True).stderr
        master, slave = pty.openpty()
        p = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        out = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
        p.wait()
        os.close(master)
        return out


def expect(name, got, want_progress, want_colour):
    global failures
    has_progress = b"lumreport: " in got and b" pages" in got
    has_colour = b"\x1b[" in got
    if has_progress != want_progress or has_colour != want_colour:
        failures += 1
        print("FAIL %s: %r" % (name, got))


expect("terminal", render({"TERM": "xterm"}, True), True, True)
expect("NO_COLOR", render({"TERM": "xterm", "NO_COLOR": "1"}, True), True, False)
expect("empty NO_COLOR", render({"TERM": "xterm", "NO_COLOR": ""}, True), True, True)
expect("dumb terminal", render({"TERM": "dumb"}, True), True, False)
expect("pipe", render({"TERM": "xterm"}, False), False, False)
sys.exit(1 if failures else 0)
