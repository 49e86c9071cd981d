#!/usr/bin/env python3
"""wipe and read_key in real terminals: tmux windows of 80 x 25, 60 x 20 and 100 x 30.

Usage: terminal_test.py WIPE KEY_PROBE SCENARIO (80x25, 60x20, 100x30, ascii, redirected,
redirected_ascii, interrupted, quit, colours_and_keys, help). Exits 77 (skipped) when tmux is missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ARROWS = set("►▼◄▲")
# A terminal whose locale is not UTF-8 gets one ASCII look-alike a glyph.
ASCII_ARROWS = set("><v^")
EXPECTED_GLYPHS = b"\x10 \x1f  \x11  \x1e\x1e  " * 11


class Tmux:
    sessions = 0

    def __init__(self, workdir, width, height, command, locale="C.UTF-8"):
        Tmux.sessions += 1
        # A socket of its own inside the test's folder, gone with it.
        self.socket = os.path.join(workdir, "tmux-%d" % Tmux.sessions)
        self.env = dict(os.environ, LC_ALL=locale, LANG=locale)
        self.env.pop("TMUX", None)
        self.width, self.height = width, height
        self.run("-f", "/dev/null", "new-session", "-d", "-x", str(width), "-y", str(height),
                 "-c", workdir, command)
        self.run("set-option", "-g", "remain-on-exit", "on")

    def run(self, *args):
        return subprocess.run(["tmux", "-S", self.socket] + list(args), env=self.env,
                              check=True, capture_output=True, text=True).stdout

    def capture(self):
        lines = self.run("capture-pane", "-p").split("\n")[: self.height]
        lines += [""] * (self.height - len(lines))
        return [line.ljust(self.width) for line in lines]

    def cursor(self):
        flag, x, y = self.run("display-message", "-p", "#{cursor_flag} #{cursor_x} #{cursor_y}").split()
        return int(flag), int(x), int(y)

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], env=self.env,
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


def session(workdir, wipe, width, height, redirect="", locale="C.UTF-8"):
    """Starts wipe over a screen full of text; returns the tmux handle and the marker paths."""
    with open(os.path.join(workdir, "fill.txt"), "w") as f:
        f.write(fill_text(width, height))
    for name in ("started", "ended"):
        if os.path.exists(os.path.join(workdir, name)):
            os.remove(os.path.join(workdir, name))
    command = ("cat fill.txt; sleep 0.3; date +%s%N > started; '" + wipe + "'" + redirect +
               "; date +%s%N > ended; sleep 60")
    return Tmux(workdir, width, height, command, locale)


def check_midway(screen, width, height, label, arrows=ARROWS):
    """Every cell shows its own letter, a blank, or an arrow; the top row is erased (with
    standard output redirected the corner arrows printed through the console do not reach the
    screen, so arrows may stay behind); the middle rows still show their letters where the
    spiral has not been."""
    for r, line in enumerate(screen):
        for c, ch in enumerate(line):
            own = chr(ord("A") + r)
            if (r >= 25 or c >= 80) and ch != own:  # beyond the 80 x 25 screen
                check(False, "%s: row %d column %d outside the screen shows %r" % (label, r + 1, c + 1, ch))
                return
            if ch not in (own, " ") and ch not in arrows:
                check(False, "%s: row %d column %d shows %r" % (label, r + 1, c + 1, ch))
                return
    check(not any(ch.isalpha() for ch in screen[0][:80]), label + ": the top row is not erased")
    # Rows 12 and 13 keep columns 23 to 59 through the whole spiral, and column 60 until the
    # last ring: a clipped terminal that drew the outer rings at its last column would show it.
    if height >= 13:
        for r in (11, 12):
            check(screen[r][22:60] == chr(ord("A") + r) * 38,
                  "%s: row %d lost text the spiral has not reached" % (label, r + 1))


def run_wipe(workdir, wipe, width, height, redirect="", locale="C.UTF-8"):
    tmux = session(workdir, wipe, width, height, redirect, locale)
    arrows = ARROWS if locale == "C.UTF-8" else ASCII_ARROWS
    label = "%dx%d%s %s" % (width, height, " redirected" if redirect else "", locale)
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
    check_midway(midway, width, height, label, arrows)
    if width >= 80:
        check(any(ch in arrows for line in midway for ch in line), label + ": no arrow midway")
    check(hidden == 0, label + ": the cursor shows during the run")
    check(all(line.strip() == "" for line in final), label + ": the screen is not blank at the end")
    check(cursor == (1, 0, 0), label + ": cursor at the end is %r, not shown at the top left" % (cursor,))
    with open(os.path.join(workdir, "started")) as a, open(os.path.join(workdir, "ended")) as b:
        seconds = (int(b.read()) - int(a.read())) / 1e9
    print("%s: one run took %.2f s" % (label, seconds))


def run_interrupted(workdir, wipe, key="C-c"):
    """Ctrl-C (or Ctrl-\\, SIGQUIT) midway in an interactive shell: the cursor comes back and the
    wipe stops there."""
    with open(os.path.join(workdir, "fill.txt"), "w") as f:
        f.write(fill_text(80, 25))
    tmux = Tmux(workdir, 80, 25, "bash --norc --noprofile -i")
    try:
        tmux.run("send-keys", "PS1='$ '; ulimit -c 0; clear; cat fill.txt; '" + wipe + "'", "Enter")
        deadline = time.monotonic() + 10
        while tmux.cursor()[0] != 0:  # the wipe hides the cursor when it starts
            check(time.monotonic() < deadline, "interrupted: the wipe never started")
            if failures:
                return
            time.sleep(0.02)
        time.sleep(0.8)
        tmux.run("send-keys", key)
        time.sleep(0.3)
        cursor = tmux.cursor()
        time.sleep(2.5)  # past the end of a whole run
        screen = tmux.capture()
    finally:
        tmux.close()
    check(cursor[0] == 1, "interrupted: the cursor stays hidden")
    letters = sum(ch.isalpha() for line in screen for ch in line)
    check(letters > 500, "interrupted: the wipe went on to the end")


def run_help(workdir, wipe):
    """wipe --help and --version in an interactive shell: their text below what the screen
    showed, which stays, the cursor shown, and the prompt back before an animation could end."""
    tmux = Tmux(workdir, 80, 25, "bash --norc --noprofile -i")
    try:
        tmux.run("send-keys", "PS1='$ '; clear; echo KEEP; '%s' --help; '%s' --version; echo END $?"
                 % (wipe, wipe), "Enter")
        deadline = time.monotonic() + 1.5  # one animation takes 2.5 s
        screen = []
        while not any(line.startswith("END ") for line in screen):
            if time.monotonic() > deadline:
                break
            time.sleep(0.05)
            screen = [line.rstrip() for line in tmux.capture()]
        cursor = tmux.cursor()
    finally:
        tmux.close()
    text = "\n".join(screen)
    check("END 0" in screen, "help: no prompt within 1.5 s, or a failure:\n" + text)
    check(screen[0:2] == ["KEEP", "Usage: wipe"], "help: the screen above was lost:\n" + text)
    # Each line of the text fits in the 80 columns: none fills the row and wraps.
    check(all(len(line) < 80 for line in screen), "help: a line wraps:\n" + text)
    check("  --version  show the version" in screen and "wipe (zum) 1.0.0" in screen,
          "help: the usage or the version is missing:\n" + text)
    check(not any(ch in ARROWS for line in screen for ch in line), "help: the animation ran")
    check(cursor[0] == 1, "help: the cursor is hidden")


def run_keys(workdir, probe):
    """Colours as the renderer draws them, and the cursor keys of a real terminal."""
    out = os.path.join(workdir, "keys.txt")
    tmux = Tmux(workdir, 80, 25, "'" + probe + "' keys.part; mv keys.part keys.txt; sleep 60")
    try:
        time.sleep(0.5)
        colours = tmux.run("capture-pane", "-p", "-e").split("\n")[:4]
        for key in ("Up", "Down", "Left", "Right", "Home", "End", "PPage", "NPage", "x", "q"):
            tmux.run("send-keys", key)
            time.sleep(0.1)
        wait_for(out, 5)
        time.sleep(0.1)
    finally:
        tmux.close()
    # The probe's words in attributes 0x07 (the terminal's own colours), 0x0F, 0x1E and 0xC1.
    expected = [("plain", set()), ("bright", {"97", "40"}), ("yellow-on-blue", {"93", "44"}),
                ("blink", {"5", "34", "41"})]
    for line, (word, parameters) in zip(colours, expected):
        shown = set(p for seq in re.findall(r"\x1b\[([0-9;]*)m", line.split(word)[0])
                    for p in seq.split(";") if p)
        check(word in line and shown == parameters,
              "%s drawn as %r, not in colours %s" % (word, line, sorted(parameters)))
    with open(out) as f:
        codes = f.read().strip()
    check(codes == "200 208 203 205 199 207 201 209 120 113",
          "keys of a real terminal read as %r" % codes)


def redirected(workdir, wipe, locale="C.UTF-8"):
    """Redirected, the console's glyphs go out as the bytes they are, in any locale."""
    run_wipe(workdir, wipe, 80, 25, redirect=" > glyphs.out", locale=locale)
    with open(os.path.join(workdir, "glyphs.out"), "rb") as f:
        check(f.read() == EXPECTED_GLYPHS, "redirected: the output file differs")


SCENARIOS = {
    "80x25": lambda d, wipe, probe: run_wipe(d, wipe, 80, 25),
    "60x20": lambda d, wipe, probe: run_wipe(d, wipe, 60, 20),
    "100x30": lambda d, wipe, probe: run_wipe(d, wipe, 100, 30),
    "ascii": lambda d, wipe, probe: run_wipe(d, wipe, 80, 25, locale="C"),
    "redirected": lambda d, wipe, probe: redirected(d, wipe),
    "redirected_ascii": lambda d, wipe, probe: redirected(d, wipe, "C"),
    "interrupted": lambda d, wipe, probe: run_interrupted(d, wipe),
    "quit": lambda d, wipe, probe: run_interrupted(d, wipe, "C-\\"),
    "colours_and_keys": lambda d, wipe, probe: run_keys(d, probe),
    "help": lambda d, wipe, probe: run_help(d, wipe),
}


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in SCENARIOS:
        print(__doc__)
        return 2
    if shutil.which("tmux") is None:
        print("tmux is not installed: skipped")
        return 77
    wipe, probe = (os.path.abspath(p) for p in sys.argv[1:3])
    with tempfile.TemporaryDirectory(prefix="wipe-terminal-") as workdir:
        SCENARIOS[sys.argv[3]](workdir, wipe, probe)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
