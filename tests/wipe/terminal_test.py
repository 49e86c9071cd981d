#!/usr/bin/env python3
"""wipe and read_key in real terminals: tmux windows of 80 x 25 and 60 x 20.

Usage: terminal_test.py WIPE KEY_PROBE. Exits 77 (skipped) when tmux is missing.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ARROWS = set("►▼◄▲")
EXPECTED_GLYPHS = b"\x10 \x1f  \x11  \x1e\x1e  " * 11


class Tmux:
    sessions = 0

    def __init__(self, workdir, width, height, command):
        Tmux.sessions += 1
        self.socket = "wipe-test-%d-%d" % (os.getpid(), Tmux.sessions)
        self.env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
        self.env.pop("TMUX", None)
        self.width, self.height = width, height
        self.run("-f", "/dev/null", "new-session", "-d", "-x", str(width), "-y", str(height),
                 "-c", workdir, command)
        self.run("set-option", "-g", "remain-on-exit", "on")

    def run(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), env=self.env,
                              check=True, capture_output=True, text=True).stdout

    def capture(self):
        lines = self.run("capture-pane", "-p").split("\n")[: self.height]
        lines += [""] * (self.height - len(lines))
        return [line.ljust(self.width) for line in lines]

    def cursor(self):
        flag, x, y = self.run("display-message", "-p", "#{cursor_flag} #{cursor_x} #{cursor_y}").split()
        return int(flag), int(x), int(y)

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], env=self.env,
                       capture_output=True)


def fill_text(width, height):
    """A letter per row, the last row without a line end so that nothing scrolls."""
    rows = [chr(ord("A") + r) * width for r in range(height)]
    return "\n".join(rows)


def wait_for(path, seconds):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + os.path.basename(path))
        time.sleep(0.02)


failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def session(workdir, wipe, width, height, redirect=""):
    """Starts wipe over a screen full of text; returns the tmux handle and the marker paths."""
    with open(os.path.join(workdir, "fill.txt"), "w") as f:
        f.write(fill_text(width, height))
    for name in ("started", "ended"):
        if os.path.exists(os.path.join(workdir, name)):
            os.remove(os.path.join(workdir, name))
    command = ("cat fill.txt; sleep 0.3; date +%s%N > started; '" + wipe + "'" + redirect +
               "; date +%s%N > ended; sleep 60")
    return Tmux(workdir, width, height, command)


def check_midway(screen, width, height, label):
    """Every cell shows its own letter, a blank, or an arrow; the top row is erased (with
    standard output redirected the corner arrows printed through the console do not reach the
    screen, so arrows may stay behind); the middle rows still show their letters where the
    spiral never goes."""
    for r, line in enumerate(screen):
        for c, ch in enumerate(line):
            if ch not in (chr(ord("A") + r), " ") and ch not in ARROWS:
                check(False, "%s: row %d column %d shows %r" % (label, r + 1, c + 1, ch))
                return
    check(not any(ch.isalpha() for ch in screen[0]), label + ": the top row is not erased")
    untouched_right = min(width, 59)
    if height >= 13:
        for r in (11, 12):
            check(screen[r][22:untouched_right] == chr(ord("A") + r) * (untouched_right - 22),
                  "%s: row %d lost text the spiral never reaches" % (label, r + 1))


def run_wipe(workdir, wipe, width, height, redirect=""):
    tmux = session(workdir, wipe, width, height, redirect)
    label = "%dx%d%s" % (width, height, " redirected" if redirect else "")
    try:
        wait_for(os.path.join(workdir, "started"), 10)
        time.sleep(1.2)
        midway = tmux.capture()
        hidden = tmux.cursor()[0]
        wait_for(os.path.join(workdir, "ended"), 20)
        time.sleep(0.2)
        final = tmux.capture()
        cursor = tmux.cursor()
    finally:
        tmux.close()
    print("%s midway:\n%s" % (label, "\n".join(midway)))
    check_midway(midway, width, height, label)
    if width >= 80:
        check(any(ch in ARROWS for line in midway for ch in line), label + ": no arrow midway")
    check(hidden == 0, label + ": the cursor shows during the run")
    check(all(line.strip() == "" for line in final), label + ": the screen is not blank at the end")
    check(cursor == (1, 0, 0), label + ": cursor at the end is %r, not shown at the top left" % (cursor,))
    with open(os.path.join(workdir, "started")) as a, open(os.path.join(workdir, "ended")) as b:
        seconds = (int(b.read()) - int(a.read())) / 1e9
    print("%s: one run took %.2f s" % (label, seconds))


def run_interrupted(workdir, wipe):
    """SIGINT midway (sent to wipe alone: tmux resets a pane whose shell dies with it)."""
    with open(os.path.join(workdir, "fill.txt"), "w") as f:
        f.write(fill_text(80, 25))
    command = "cat fill.txt; sleep 0.3; '" + wipe + "' & echo $! > pid; wait; sleep 60"
    tmux = Tmux(workdir, 80, 25, command)
    try:
        wait_for(os.path.join(workdir, "pid"), 10)
        time.sleep(0.8)
        hidden = tmux.cursor()[0]
        with open(os.path.join(workdir, "pid")) as f:
            os.kill(int(f.read()), signal.SIGINT)
        time.sleep(0.5)
        screen = tmux.capture()
        cursor = tmux.cursor()
    finally:
        tmux.close()
    check(hidden == 0, "interrupted: the cursor shows during the run")
    check(cursor[0] == 1, "interrupted: the cursor stays hidden")
    check(screen[12][22:58] == "M" * 36, "interrupted: the wipe went on to the end")


def run_keys(workdir, probe):
    out = os.path.join(workdir, "keys.txt")
    tmux = Tmux(workdir, 80, 25, "'" + probe + "' keys.part; mv keys.part keys.txt; sleep 60")
    try:
        time.sleep(0.5)
        for key in ("Up", "Down", "Left", "Right", "Home", "End", "PPage", "NPage", "x", "q"):
            tmux.run("send-keys", key)
            time.sleep(0.1)
        wait_for(out, 5)
        time.sleep(0.1)
    finally:
        tmux.close()
    with open(out) as f:
        codes = f.read().strip()
    check(codes == "200 208 203 205 199 207 201 209 120 113",
          "keys of a real terminal read as %r" % codes)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    if shutil.which("tmux") is None:
        print("tmux is not installed: skipped")
        return 77
    wipe, probe = (os.path.abspath(p) for p in sys.argv[1:])
    with tempfile.TemporaryDirectory(prefix="wipe-terminal-") as workdir:
        run_wipe(workdir, wipe, 80, 25)
        run_wipe(workdir, wipe, 60, 20)
        run_wipe(workdir, wipe, 80, 25, redirect=" > glyphs.out")
        with open(os.path.join(workdir, "glyphs.out"), "rb") as f:
            check(f.read() == EXPECTED_GLYPHS, "redirected: the output file differs")
        run_interrupted(workdir, wipe)
        run_keys(workdir, probe)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
