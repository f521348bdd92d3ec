"""The README's commands as a newcomer types them, in a folder laid out as
the source folder after scripts/run: the quick start's watches from where
scripts/run builds the programs, and cos-watch's examples with the programs
on PATH; and the man pages' examples as man prints them. Each runs as
printed and ends within seconds."""

import os
import signal
import subprocess
import tempfile
import time
import unittest

from man_pages import man_page_examples, pages, rendered

PROGRAM = os.environ["COS_WATCH"]
CONTROL = os.environ["VELDRAN_SIM_TOOL"]
BOUND = float(os.environ.get("COS_GUI_BOUND", "20"))  # generous: sanitizer builds
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# GTKWave opens a window; in its place, a stand-in that takes what it was
# given only if it is there and not empty (the VCD's own tests read it with
# GTKWave's reader).
GTKWAVE = """#!/bin/sh
for file; do [ -s "$file" ] || { echo "gtkwave: no $file" >&2; exit 1; }; done
"""


def readme_block(heading, opening):
    """The first block that opens with opening in the README's section heading."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as file:
        readme = file.read()
    section = readme[readme.index(heading + "\n"):]
    start = section.index(opening + "\n") + len(opening) + 1
    return section[start:section.index("```", start)]


class ReadmeTest(unittest.TestCase):
    def setUp(self):
        """A folder as the source folder after scripts/run: its scenarios,
        the programs in build/release, and the same on PATH."""
        self.folder = tempfile.mkdtemp()  # private: the simulated driver's socket lives here
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.folder]))
        os.symlink(os.path.join(SOURCE, "scenarios"), os.path.join(self.folder, "scenarios"))
        bin_folder = os.path.join(self.folder, "bin")
        os.mkdir(bin_folder)
        for program, built in ((PROGRAM, "build/release/watch"),
                               (CONTROL, "build/release/simtool")):
            os.makedirs(os.path.join(self.folder, built))
            name = os.path.basename(program)
            os.symlink(program, os.path.join(self.folder, built, name))
            os.symlink(program, os.path.join(bin_folder, name))
        gtkwave = os.path.join(bin_folder, "gtkwave")
        with open(gtkwave, "w", encoding="ascii") as file:
            file.write(GTKWAVE)
        os.chmod(gtkwave, 0o755)
        self.env = {key: value for key, value in os.environ.items()
                    if key not in ("VELDRAN_SIM", "VELDRAN_SIM_STATS")}
        self.env.update(PATH=bin_folder + os.pathsep + os.environ["PATH"],
                        XDG_RUNTIME_DIR=self.folder)

    def run_script(self, script):
        return subprocess.run(["bash", "-c", script], cwd=self.folder, env=self.env,
                              capture_output=True, text=True, timeout=BOUND * 3)

    def test_the_quick_start_runs_as_printed(self):
        commands = []  # each with the output the README shows, if any
        for line in readme_block("## Quick start", "```console").splitlines():
            if line.startswith("$ "):
                commands.append((line[2:], []))
            else:
                commands[-1][1].append(line)
        self.assertGreaterEqual(len(commands), 3)
        for command, shown in commands:
            with self.subTest(command):
                run = self.run_script(command)
                self.assertEqual(run.returncode, 0, run.stderr)
                if shown:
                    self.assertEqual(run.stdout.splitlines(), shown)

    def another_program_on_the_simulated_driver(self):
        """A watch of the user's own that goes on beside the examples, as a
        window left open would: veldran-sim then needs to be told which
        program it steers."""
        other = subprocess.Popen([PROGRAM, "-q", "2"], env=self.env, stderr=subprocess.DEVNULL)
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        socket = os.path.join(self.folder, f"veldran-sim-{other.pid}.sock")
        deadline = time.monotonic() + BOUND
        while not os.path.exists(socket):
            self.assertLess(time.monotonic(), deadline, "the other watch's control socket")
            time.sleep(0.05)

    def test_the_man_pages_examples_run_as_printed(self):
        # Each command as man (and mandoc) prints it, quotes and all, run
        # on the default cards; one that the page says runs until Ctrl-C
        # gets one, as a terminal sends it. One for a real card is only read.
        examples = {}
        for page in pages():
            shown = man_page_examples(rendered("man", page))
            self.assertEqual(man_page_examples(rendered("mandoc", page)), shown, page)
            examples.update(shown)
        self.assertGreaterEqual(len(examples), 7)
        for command, says in examples.items():
            with self.subTest(command):
                self.assertTrue(command.isascii(), command)
                if "on a real card" in says:
                    continue
                if "until Ctrl-C" in says:
                    watch = subprocess.Popen(["bash", "-c", command], cwd=self.folder,
                                             env=self.env, stderr=subprocess.PIPE, text=True,
                                             start_new_session=True)
                    time.sleep(1)
                    os.killpg(watch.pid, signal.SIGINT)
                    _, stderr = watch.communicate(timeout=BOUND)
                    self.assertEqual(watch.returncode, 0, stderr)
                    self.assertIn("ended by SIGINT", stderr)
                else:
                    run = self.run_script(command)
                    self.assertEqual(run.returncode, 0, run.stderr)

    def test_the_examples_of_cos_watch_end_in_seconds(self):
        self.another_program_on_the_simulated_driver()
        # The JSON lines are read with jq by the tests of the JSON records.
        lines = [line for line in readme_block("## From a terminal: `cos-watch`", "```sh")
                 .splitlines() if "| jq" not in line]
        # Every command's status 0 (the one in the background's through wait).
        run = self.run_script("set -e\n" + "\n".join(lines))
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(os.path.join(self.folder, "card1.csv"), encoding="ascii") as csv:
            self.assertGreater(len(csv.readlines()), 1000)


if __name__ == "__main__":
    unittest.main(verbosity=2)
