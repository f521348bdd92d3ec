"""cos-watch's waveform as the viewers read it: sigrok (sigrok-cli, the
library under PulseView) gives back every event's bits, GTKWave's reader
takes the file, and the GTKWave save file shows every signal the file
declares and nothing else, zoomed to the whole watch."""

import os
import subprocess
import tempfile
import unittest

from vcd_reader import named_changes, read_vcd, through_gtkwave, through_sigrok

PROGRAM = os.environ["COS_WATCH"]
BOUND = float(os.environ.get("COS_GUI_BOUND", "20"))  # generous: sanitizer builds
INPUT_BYTES = 9  # the simulated card's inputs: 3 PPIs of 3 ports
EVENTS = 80  # every one of the 72 inputs once under the walking bit, and more


def generated(pattern, events):
    """The simulated card's inputs at each of its first events: its
    generator changes them once a wait, so each change is one event."""
    inputs, state = [], int(pattern.split()[1]) if pattern.startswith("random") else 0
    for n in range(1, events + 1):
        if pattern == "walking-bit":
            bit = (n - 1) % (INPUT_BYTES * 8)
            step = [1 << bit % 8 if byte == bit // 8 else 0 for byte in range(INPUT_BYTES)]
        else:  # xorshift32, the top byte for each input byte
            step = []
            for _ in range(INPUT_BYTES):
                state ^= (state << 13) & 0xFFFFFFFF
                state ^= state >> 17
                state ^= (state << 5) & 0xFFFFFFFF
                step.append(state >> 24)
        inputs.append(step)
    return inputs


def watched(step, per_ppi, ppis):
    """The bytes a watch reads: each PPI's first per_ppi ports."""
    return [step[ppi * 3 + port] for ppi in range(ppis) for port in range(per_ppi)]


def port_names(per_ppi, ppis):
    return [f"ppi{ppi}_{'ABC'[port]}" for ppi in range(ppis) for port in range(per_ppi)]


def gtkw_signals(text):
    """The signals a GTKWave save file shows: its traces, and the bits
    it bundles into a vector (#{name} bit bit ...)."""
    names = []
    for line in text.splitlines():
        if line.startswith("#{"):
            names += line.split("} ", 1)[1].split()
        elif line and line[0] not in "[*@-#":
            names.append(line)
    return names


class WaveformReadersTest(unittest.TestCase):
    def run_watch(self, pattern, save, *args):
        """cos-watch -F vcd on a storm of the pattern (an event a wait, as
        fast as it goes: many in the same microsecond)."""
        folder = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", folder]))
        scenario = os.path.join(folder, "test.sim")
        with open(scenario, "w", encoding="ascii") as file:
            file.write(f'card "W" storm generator off pattern {pattern}\n')
        env = dict(os.environ, VELDRAN_SIM=scenario, XDG_RUNTIME_DIR=folder)
        return subprocess.run([PROGRAM, "-F", "vcd", "--gtkw", save, *args], env=env,
                              capture_output=True, text=True, timeout=BOUND)

    def watch(self, pattern, scheme, ppis):
        """The watch's VCD and its save file."""
        with tempfile.TemporaryDirectory() as folder:
            save = os.path.join(folder, "watch.gtkw")
            result = self.run_watch(pattern, save, "-s", scheme, "-p", str(ppis),
                                    "-n", str(EVENTS))
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(save, encoding="utf-8") as file:
                return result.stdout, file.read()

    def test_a_save_file_that_cannot_be_written_is_an_error(self):
        save = "/nonexistent/watch.gtkw"
        result = self.run_watch("walking-bit", save, "-n", "2")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"cos-watch: cannot write {save}: ", result.stderr)
        self.assertIn("exit status 1", result.stderr)
        self.assertEqual(len(read_vcd(result.stdout)[0]), 10)  # the waveform itself whole

    def test_every_events_bits_read_back(self):
        for pattern in ("walking-bit", "random 7"):
            for scheme, per_ppi in (("TAVO", 1), ("M3X", 3)):
                for ppis in (1, 3):
                    with self.subTest(pattern=pattern, scheme=scheme, ppis=ppis):
                        vcd, save = self.watch(pattern, scheme, ppis)
                        self.check_readers(vcd, save, pattern, per_ppi, ppis)

    def check_readers(self, vcd, save, pattern, per_ppi, ppis):
        ports = port_names(per_ppi, ppis)
        inputs = [f"{port}{bit}" for port in ports for bit in range(8)]
        # sigrok: each input a channel of its own, named as in the file, and
        # one sample run per event: the bits, event's toggle, and same while
        # the bytes equal the event's before.
        names, rows, warnings = through_sigrok(vcd, BOUND)
        self.assertEqual(names, inputs + ["event", "same"])
        self.assertEqual(warnings, [])
        expected, before = [tuple([0] * (len(inputs) + 2))], None
        for number, step in enumerate(generated(pattern, EVENTS), 1):
            data = watched(step, per_ppi, ppis)
            bits = [byte >> bit & 1 for byte in data for bit in range(8)]
            expected.append(tuple(bits + [number % 2, int(data == before)]))
            before = data
        self.assertEqual(rows, expected)
        if pattern == "walking-bit" and ppis == 1:
            self.assertIn(1, {row[-1] for row in rows})  # events with no visible change

        # GTKWave's reader takes the file, with the same changes.
        back = named_changes(through_gtkwave(vcd, BOUND))
        self.assertEqual(sorted(back), sorted(named_changes(vcd)))

        # The save file: every declared signal, grouped by port, and nothing
        # the file does not declare; zoomed so that the whole watch fits the
        # waves' part of the window it sets (what is left of its width after
        # the two panes: 1000 - 200 - 180, less borders).
        declared = set(read_vcd(vcd)[0].values())
        shown = gtkw_signals(save)
        self.assertEqual(set(shown), declared)
        groups = [line[1:] for line in save.splitlines() if line.startswith("-")]
        self.assertEqual(groups[::2], [f"PPI {ppi} port {'ABC'[port]}"
                                       for ppi in range(ppis) for port in range(per_ppi)])
        zoom = float(next(line for line in save.splitlines() if line.startswith("*"))[1:]
                     .split()[0])
        end = max(int(word[1:]) for word in vcd.split() if word.startswith("#"))
        span = 2 ** -zoom / 200  # GTKWave: time units a pixel
        self.assertTrue(400 <= end / span <= 520, (end, span))


if __name__ == "__main__":
    unittest.main()
