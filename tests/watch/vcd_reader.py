"""Value Change Dump files read back: by the tests' own small reader, by
GTKWave's (vcd2fst, fst2vcd, and the window's own loader) and by sigrok's
(sigrok-cli, PulseView's library)."""

import os
import subprocess
import tempfile


def read_vcd(text):
    """A small Value Change Dump reader: the variables by identifier, each
    named with its scopes ("card0.ppi0_A.ppi0_A0"), and every value change
    as (time, identifier, value) in the file's order."""
    signals, changes, time, words, scopes = {}, [], 0, text.split(), []
    i = 0
    while i < len(words):
        word = words[i]
        if word == "$var":
            signals[words[i + 3]] = ".".join(scopes + [words[i + 4]])
            i = words.index("$end", i)
        elif word == "$scope":
            scopes.append(words[i + 2])
            i = words.index("$end", i)
        elif word == "$upscope":
            scopes.pop()
            i = words.index("$end", i)
        elif word in ("$date", "$version", "$comment", "$timescale"):
            i = words.index("$end", i)
        elif word.startswith("#"):
            time = int(word[1:])
        elif word.startswith("b"):
            changes.append((time, words[i + 1], word[1:]))
            i += 1
        elif word[0] in "01xz" and len(word) == 2:
            changes.append((time, word[1], word[0]))
        i += 1
    return signals, changes


def named_changes(text):
    """Every value change as (time, signal's full name, value), in order."""
    signals, changes = read_vcd(text)
    return [(time, signals[code], value) for time, code, value in changes]


def through_gtkwave(text, timeout):
    """The file as GTKWave's own reader takes it: to its FST format and back
    to a VCD text; vcd2fst fails on a file it cannot read."""
    with tempfile.TemporaryDirectory() as folder:
        path, fst = os.path.join(folder, "watch.vcd"), os.path.join(folder, "watch.fst")
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
        subprocess.run(["vcd2fst", path, fst], check=True, capture_output=True, timeout=timeout)
        return subprocess.run(["fst2vcd", fst], check=True, capture_output=True, text=True,
                              timeout=timeout).stdout


# GTKWave's Tcl: the signals the loaded file holds, then the end.
GTKWAVE_SCRIPT = """puts "signals [gtkwave::getNumFacs]"
gtkwave::/File/Quit
"""


def gtkwave_window_signals(text, timeout):
    """How many signals GTKWave's window finds in the file, as it opens it
    from the command line (its own loader, not vcd2fst's; it needs an X
    display), or None when it refuses the file."""
    with tempfile.TemporaryDirectory() as folder:
        path, script = os.path.join(folder, "watch.vcd"), os.path.join(folder, "count.tcl")
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
        with open(script, "w", encoding="ascii") as file:
            file.write(GTKWAVE_SCRIPT)
        result = subprocess.run(["gtkwave", "-S", script, path], capture_output=True, text=True,
                                errors="replace", timeout=timeout, cwd=folder,
                                env=dict(os.environ, HOME=folder))
    counts = [line.split()[1] for line in result.stdout.splitlines()
              if line.startswith("signals ")]
    return int(counts[0]) if result.returncode == 0 and counts else None


def through_sigrok(text, timeout):
    """The file as sigrok reads it (PulseView's library): its channels' names
    and its samples, one a microsecond, each run of equal samples as one row
    of 0s and 1s; sigrok-cli's warnings (a signal it skips) as a list."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "watch.vcd")
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
        result = subprocess.run(
            ["sigrok-cli", "-I", "vcd:compress=1", "-i", path, "-O",
             "csv:label=channel:header=false"],
            check=True, capture_output=True, text=True, timeout=timeout)
    lines = [line for line in result.stdout.splitlines() if not line.startswith("META")]
    names, rows = lines[0].split(","), []
    for line in lines[1:]:
        row = tuple(int(value) for value in line.split(","))
        if not rows or rows[-1] != row:
            rows.append(row)
    return names, rows, result.stderr.splitlines()
