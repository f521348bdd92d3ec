"""cos-watch.exe as a Windows user runs it, under Wine: the card list, watches
ended by -n in each format (read by pandas, jq and sigrok-cli), a failed
criterion (exit status 3, its JUnit report read by junitparser), Ctrl+C as a
console event (GenerateConsoleCtrlEvent, from console-run.exe in the same
console), a reader that closes its pipe, one that never reads,
the bytes on a pipe and in a file.

With veldran-sim.exe, its steering of a running cos-watch.exe.

Environment: COS_WINE (the loader), COS_WATCH_EXE, COS_CONSOLE_RUN
(console-run.exe, tests/windows/console_run.c), COS_WATCH_DRIVER: "sim" (the
simulated VELDRAN.dll beside the program, cards from scenario files) or
"standin" (a stand-in VELDRAN.dll in the system folder: five events 100 ms
apart after each scheme, then a wait only an abort ends)."""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time
import unittest

import pandas
from junitparser import JUnitXml

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "watch"))
from vcd_reader import through_sigrok  # noqa: E402

WINE = os.environ["COS_WINE"]
WATCH = os.environ["COS_WATCH_EXE"]
CONSOLE_RUN = os.environ["COS_CONSOLE_RUN"]
DRIVER = os.environ.get("COS_WATCH_DRIVER", "sim")
# veldran-sim.exe and the cos-watch.exe with the simulated driver it steers
# (the same one as COS_WATCH_EXE with the simulated driver).
VELDRAN_SIM = os.environ.get("COS_VELDRAN_SIM_EXE")
SIM_WATCH = os.environ.get("COS_SIM_WATCH_EXE", WATCH)
BOUND = 120  # a hang, under the emulation's pace
END_BOUND_MS = 5000


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class WatchConsoleTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.folder]))
        self.env = dict(os.environ)
        if DRIVER == "sim":
            # Five events 50 ms apart (the stand-in's pace), then none.
            self.scenario('card "C\\x1b[31mOLOUR\\x07" id 0x00C5 generator 20\n'
                          'card "STILL" id 0x0002\n')

    def scenario(self, text):
        path = os.path.join(self.folder, "cards.sim")
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
        self.env["VELDRAN_SIM"] = windows_path(path)

    def run_watch(self, *args, runner=()):
        command = [WINE, *runner, WATCH, *args]
        return subprocess.run(command, env=self.env, capture_output=True, timeout=BOUND,
                              stdin=subprocess.DEVNULL)

    def console_run(self, mode, count, *args):
        """cos-watch.exe run by console-run.exe in a console: Wine gives a
        program one when it is started from a terminal (here script(1)'s)."""
        out_path = os.path.join(self.folder, "out")
        err_path = os.path.join(self.folder, "err")
        command = [WINE, CONSOLE_RUN, mode, str(count), windows_path(out_path),
                   windows_path(err_path), WATCH, *args]
        subprocess.run(["script", "-qec", shlex.join(command), "/dev/null"], env=self.env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=BOUND)
        with open(out_path, "rb") as file:
            out = file.read()
        with open(err_path, "rb") as file:
            err = file.read().decode("utf-8", "replace")
        ended = re.search(r"^exit (\S+)(?: after (\d+) ms)?$", err, re.M)
        self.assertIsNotNone(ended, err)
        print(f"{mode} {count}: {ended.group(0)}")
        return out, err, ended.group(1), int(ended.group(2) or 0)

    def test_list(self):
        result = self.run_watch("--list")
        self.assertEqual(result.returncode, 0, result.stderr)
        out = result.stdout
        self.assertNotIn(b"\r", out)
        self.assertNotIn(b"\x1b", out)
        self.assertNotIn(b"\x07", out)
        lines = out.decode("utf-8").splitlines()
        if DRIVER == "sim":
            # The name's control characters shown as the replacement character.
            self.assertEqual(lines, ["[0] C\ufffd[31mOLOUR\ufffd(00C5)", "[1] STILL(0002)"])
        else:
            self.assertGreater(len(lines), 0, lines)
            for line in lines:
                self.assertRegex(line, r"^\[\d+\] [A-Z]+\([0-9A-F]{4}\)$")

    def test_num_events_in_every_format(self):
        for format_name in ("text", "csv", "json", "vcd"):
            with self.subTest(format_name):
                result = self.run_watch("-n", "3", "-F", format_name)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotIn(b"\r", result.stdout)
                self.assertNotIn(b"\r", result.stderr)
                err = result.stderr.decode("utf-8")
                self.assertIn("cos-watch: ended by num-events, exit status 0\n", err)
                out = result.stdout.decode("utf-8")
                if format_name == "csv":
                    with open(os.path.join(self.folder, "w.csv"), "w") as file:
                        file.write(out)
                    table = pandas.read_csv(os.path.join(self.folder, "w.csv"))
                    self.assertEqual(list(table["event"]), [1, 2, 3], out)
                elif format_name == "json":
                    counted = subprocess.run(
                        ["jq", "-s", "map(select(.type == \"event\")) | length"],
                        input=result.stdout, capture_output=True, timeout=BOUND, check=True)
                    self.assertEqual(counted.stdout.strip(), b"3")
                elif format_name == "vcd":
                    names, rows, _ = through_sigrok(out, BOUND)
                    self.assertIn("event", names)
                    self.assertGreater(len(rows), 1)
                else:
                    self.assertEqual(len([line for line in out.splitlines()
                                          if re.match(r"^\d+\.\d{6}\t#", line)]), 3, out)

    def test_a_failed_criterion_is_exit_status_3_with_its_report(self):
        report = os.path.join(self.folder, "card.xml")
        result = self.run_watch("-n", "3", "--expect", "events>=100", "--expect",
                                "end=num-events", "--junit", windows_path(report))
        self.assertEqual(result.returncode, 3, result.stderr)
        suites = list(JUnitXml.fromfile(report))
        self.assertEqual(len(suites), 1)
        self.assertEqual((suites[0].tests, suites[0].failures, suites[0].errors), (2, 1, 0))
        properties = {p.name: p.value for p in suites[0].properties()}
        self.assertEqual(properties["exit_status"], "3")
        self.assertEqual(properties["reason"], "num-events")

    def test_ctrl_c_ends_it_with_its_summary(self):
        # Wine 8 sends no Ctrl+Break (GenerateConsoleCtrlEvent fails for it):
        # tst_termination takes it in-process.
        for mode in ("interrupt",):
            with self.subTest(mode):
                summary = os.path.join(self.folder, f"{mode}.jsonl")
                out, err, status, took = self.console_run(
                    mode, 2, "-F", "csv", "--summary", windows_path(summary))
                self.assertEqual(status, "0", err)
                self.assertLess(took, END_BOUND_MS)
                self.assertIn("cos-watch: ended by SIGINT, exit status 0\n", err)
                with open(summary, encoding="utf-8") as file:
                    records = [json.loads(line) for line in file]
                end = [r for r in records if r.get("type") == "end"]
                self.assertEqual(len(end), 1, records)
                self.assertEqual(end[0]["reason"], "SIGINT")
                self.assertTrue(out.endswith(b"\n"))
                self.assertNotIn(b"\r", out)

    def test_a_reader_that_closes_its_pipe_ends_it_quietly(self):
        _, err, status, took = self.console_run("close", 2, "-F", "csv")
        self.assertEqual(status, "0", err)
        self.assertLess(took, END_BOUND_MS)
        self.assertIn("cos-watch: ended by reader-closed, exit status 0\n", err)
        self.assertNotIn("cannot", err)

    @unittest.skipUnless(DRIVER == "sim", "the stand-in's five events do not fill a pipe")
    def test_a_reader_that_never_reads_does_not_hold_up_the_end(self):
        # Big lines, so that the pipe fills: three PPIs of three bytes.
        self.scenario('card "S" storm\n')
        _, err, status, took = self.console_run("stall", 1500, "-F", "json", "-p", "3",
                                                "-s", "m3x")
        self.assertEqual(status, "1", err)  # lines not written, as on Linux
        self.assertLess(took, END_BOUND_MS)
        self.assertIn("cos-watch: ended by SIGINT", err)
        self.assertRegex(err, r"cos-watch: standard output not read; \d+ lines not written\n")

    def test_a_file_holds_the_bytes_as_written(self):
        path = os.path.join(self.folder, "watch.csv")
        with open(path, "wb") as file:
            result = subprocess.run([WINE, WATCH, "-n", "3", "-F", "csv"], env=self.env,
                                    stdout=file, stderr=subprocess.PIPE, timeout=BOUND)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(path, "rb") as file:
            data = file.read()
        self.assertNotIn(b"\r", data)
        self.assertEqual(list(pandas.read_csv(path)["event"]), [1, 2, 3])

    @unittest.skipUnless(VELDRAN_SIM, "no veldran-sim.exe given (COS_VELDRAN_SIM_EXE)")
    def test_veldran_sim_steers_a_running_watch(self):
        self.scenario('card "STILL" id 0x0002\n')
        watch = subprocess.Popen([WINE, SIM_WATCH, "-n", "2", "-F", "csv"], env=self.env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        self.addCleanup(lambda: watch.poll() is None and watch.kill())

        def steer(*args):
            return subprocess.run([WINE, VELDRAN_SIM, *args], env=self.env, capture_output=True,
                                  timeout=BOUND, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + BOUND
        while (listed := steer("list")).returncode != 0 and time.monotonic() < deadline:
            time.sleep(0.5)  # the program and its driver starting
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn(b"STILL", listed.stdout)
        self.assertNotIn(b"\r", listed.stdout)
        for value in ("0x5A", "0xA5"):
            changed = steer("set", "0", "0", "A", value)
            self.assertEqual(changed.returncode, 0, changed.stderr)
        refused = steer("set", "7", "0", "A", "1")
        self.assertEqual(refused.returncode, 1, refused.stderr)
        out, err = watch.communicate(timeout=BOUND)
        self.assertEqual(watch.returncode, 0, err)
        path = os.path.join(self.folder, "steered.csv")
        with open(path, "wb") as file:
            file.write(out)
        table = pandas.read_csv(path)
        self.assertEqual(list(table["event"]), [1, 2], out)
        self.assertEqual(list(table["ppi0_A"]), [0x5A, 0xA5], out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
