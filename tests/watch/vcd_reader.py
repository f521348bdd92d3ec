"""Value Change Dump files read back: by the tests' own small reader, and by
GTKWave's (vcd2fst, fst2vcd)."""

import os
import subprocess
import tempfile


def read_vcd(text):
    """A small Value Change Dump reader: the variables by identifier, and
    every value change as (time, identifier, value) in the file's order."""
    signals, changes, time, words = {}, [], 0, text.split()
    i = 0
    while i < len(words):
        word = words[i]
        if word == "$var":
            signals[words[i + 3]] = words[i + 4]
            i = words.index("$end", i)
        elif word in ("$date", "$version", "$comment", "$timescale", "$scope", "$upscope"):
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
