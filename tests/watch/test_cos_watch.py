"""cos-watch as a user runs it, on the simulated driver: its lines against the
events the driver delivered, each way of ending and each exit status."""

import csv
import datetime
import io
import json
import os
import pandas
import re
import resource
import signal
import stat
import subprocess
import tempfile
import time
import unittest

from junitparser import Error, Failure, JUnitXml
from man_pages import man_page_examples, pages, rendered
from vcd_reader import named_changes, read_vcd, through_gtkwave

PROGRAM = os.environ["COS_WATCH"]
DRIVERS = os.environ["COS_TEST_DRIVERS"]  # stand-in drivers, a folder each
BOUND = float(os.environ.get("COS_GUI_BOUND", "20"))  # generous: sanitizer builds
# Within a second in a plain build; the sanitizer builds run the output side
# (which writes every queued event before the end) several times slower.
END_BOUND = 3.0 if os.environ.get("COS_SANITIZER") else 1.0
GIVE_UP = 5.0  # how long the end waits for a driver that does not end its wait
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCHEMA = os.path.join(SOURCE, "tests", "watch", "junit.xsd")
# Fixture tests of one card, as the README's worked example: every input
# of three PPIs of a walking bit, 400 changes a second; the same with bit 7
# of port A of PPI 0 stuck high.
WALKING = 'card "W" generator 400 pattern walking-bit\n'
STUCK = 'card "S" generator 400 pattern walking-bit stuck-high 0x80\n'
ALL_INPUTS = ["-q", "-s", "m3x", "-p", "3", "-n", "73"]


def cpu_seconds(pid):
    """The CPU time a process has used so far, all its threads."""
    with open(f"/proc/{pid}/stat", encoding="ascii") as file:
        fields = file.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Watch:
    """One cos-watch process on a scenario of its own."""

    def __init__(self, case, scenario, *args, stdout=subprocess.PIPE, driver=None,
                 preexec_fn=None):
        folder = tempfile.mkdtemp()
        case.addCleanup(lambda: subprocess.run(["rm", "-rf", folder]))
        path = os.path.join(folder, "test.sim")
        with open(path, "w", encoding="ascii") as file:
            file.write(scenario)
        self.stats = os.path.join(folder, "stats")
        env = dict(os.environ, VELDRAN_SIM=path, VELDRAN_SIM_STATS=self.stats,
                   XDG_RUNTIME_DIR=folder)
        env["TSAN_OPTIONS"] = env.get("TSAN_OPTIONS", "") + " atexit_sleep_ms=0"
        if driver:
            env["LD_LIBRARY_PATH"] = os.path.join(DRIVERS, driver)
        self.process = subprocess.Popen([PROGRAM, *args], env=env, stdout=stdout,
                                        stderr=subprocess.PIPE, preexec_fn=preexec_fn)
        case.addCleanup(self.kill)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate()

    def ended_within(self, bound):
        """Waits for the end; how long it took."""
        start = time.monotonic()
        self.process.wait(timeout=BOUND + bound)
        return time.monotonic() - start

    def finish(self, timeout=BOUND):
        out, err = self.process.communicate(timeout=timeout)
        return (out or b"").decode(), err.decode()

    def events_delivered(self, card=0):
        with open(self.stats, encoding="ascii") as stats:
            for line in stats:
                words = line.split()
                if int(words[1]) == card:
                    return int(words[5])
        raise AssertionError("no stats for the card")


def event_lines(out):
    return [line for line in out.splitlines() if "\t#" in line]


def json_lines(text):
    return [json.loads(line) for line in text.splitlines()]


def jq(program, text, *options):
    """What jq prints for the JSON Lines text."""
    run = subprocess.run(["jq", *options, program], input=text, capture_output=True, text=True,
                         check=True, timeout=BOUND)
    return run.stdout.splitlines()


def miller(verb, text):
    """The records Miller prints for the CSV text, each value as printed."""
    run = subprocess.run(["mlr", "--csv", *verb], input=text, capture_output=True, text=True,
                         check=True, timeout=BOUND)
    return list(csv.DictReader(io.StringIO(run.stdout)))


def microseconds_since_1970(text):
    """ISO 8601 in UTC to the microsecond, in exact arithmetic."""
    moment = datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(
        tzinfo=datetime.timezone.utc)
    return (moment - datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)) \
        // datetime.timedelta(microseconds=1)


def walking_bit(number, ppis=3, per_ppi=3):
    """The bytes, rising and falling bits of the walking bit's event
    number (from 1) over every watched byte."""
    width = ppis * per_ppi * 8

    def one(bit):
        values = [0] * (ppis * per_ppi)
        values[bit % width // 8] = 1 << (bit % width % 8)
        return values
    none = [0] * (ppis * per_ppi)
    return (one(number - 1), none if number == 1 else one(number - 1),
            none if number == 1 else one(number - 2))


class CosWatchTest(unittest.TestCase):
    def test_list_prints_the_windows_lines(self):
        watch = Watch(self, 'card "A" id 0xC5\ncard "B" query-error 5\ncard "C" id 0x10F3A\n',
                      "--list")
        out, _ = watch.finish()
        self.assertEqual(watch.process.returncode, 0)
        self.assertEqual(out, "[0] A(00C5)\n[1] Error 5 From QueryCardInfo\n[2] C(10F3A)\n")

    def test_num_events_counts_exactly(self):
        watch = Watch(self, 'card "S" storm\n', "--num-events", "1000", "--ppis", "3",
                      "--scheme", "m3x")
        out, err = watch.finish()
        self.assertEqual(watch.process.returncode, 0, err)
        lines = event_lines(out)
        self.assertEqual(len(lines), 1000)
        self.assertEqual(len(lines), watch.events_delivered())
        for number, line in enumerate(lines, 1):
            fields = line.split("\t")
            self.assertRegex(fields[0], r"^\d+\.\d{6}$")
            self.assertEqual(fields[1], f"#{number}")
            self.assertEqual(len(fields), 6)
            self.assertRegex(fields[2], r"^[0-9A-F]{2} [0-9A-F]{2} [0-9A-F]{2}$")
            self.assertRegex(fields[5], r"^first$" if number == 1 else
                             r"^(same|\+[0-9A-F]{6}-[0-9A-F]{6}( \+[0-9A-F]{6}-[0-9A-F]{6}){2})$")
        # Ended by the count, as asked: no driver's message, on neither stream.
        self.assertTrue(out.endswith("\tEnded after 1000 events (--num-events).\n"), out[-80:])
        rates = re.match(r"^cos-watch: 1000 events in \d+\.\d{3} s, mean ([\d.]+) events/s, "
                         r"peak ([\d.]+) events/s\n", err)
        self.assertIsNotNone(rates, err)
        self.assertTrue(err.endswith("cos-watch: ended by num-events, exit status 0\n"
                                     "Ended after 1000 events (--num-events).\n"), err)
        self.assertNotIn("IRQ request aborted.", out + err)
        self.assertGreaterEqual(float(rates.group(2)), float(rates.group(1)))

    def check_wall_clock(self, out, written):
        """The CSV's wall-clock times as pandas and Miller take them: to the
        microsecond, where seconds since 1970 as a number of 16 digits lose
        the last in a double."""
        exact = [microseconds_since_1970(text) for text in written]
        self.assertLess(abs(exact[0] / 1e6 - time.time()), 60)
        parsed = pandas.read_csv(io.StringIO(out), parse_dates=["realtime"])["realtime"]
        self.assertEqual(str(parsed.dtype), "datetime64[ns, UTC]")
        self.assertEqual(list(parsed.astype("int64") // 1000), exact)
        converted = pandas.to_datetime(pandas.read_csv(io.StringIO(out))["realtime"])
        self.assertEqual(list(converted.astype("int64") // 1000), exact)
        # Miller keeps the text as it stands, parses it as a time, and sorts
        # it in time order as text.
        records = miller(["put", '$seconds = fmtnum(strptime($realtime, "%Y-%m-%dT%H:%M:%SZ"), '
                          '"%.6lf")'], out)
        self.assertEqual([record["realtime"] for record in records], written)
        self.assertEqual([record["seconds"] for record in records],
                         [f"{us // 1_000_000}.{us % 1_000_000:06d}" for us in exact])
        self.assertEqual(exact, sorted(exact))
        in_order = miller(["sort", "-f", "realtime"], out)
        self.assertEqual([record["realtime"] for record in in_order], written)

    def test_formats_read_back_through_their_readers(self):
        # The walking bit on three PPIs of three ports, every watched input:
        # each event's bytes and changes as pandas, Python's csv module, json
        # and jq read them, with only events in the table and every JSON
        # record saying what it is.
        folder = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", folder]))
        summary_path = os.path.join(folder, "summary.jsonl")
        ports = [f"ppi{ppi}_{port}" for ppi in range(3) for port in "ABC"]
        expected = [walking_bit(number) for number in range(1, 74)]
        for format in ("csv", "json"):
            with self.subTest(format):
                watch = Watch(self, WALKING, "-s", "m3x", "-p", "3", "-n", "73", "-F", format,
                              "--realtime", "--summary", summary_path)
                out, err = watch.finish()
                self.assertEqual(watch.process.returncode, 0, err)
                if format == "csv":
                    frame = pandas.read_csv(io.StringIO(out))
                    self.assertEqual(list(frame.columns),
                                     ["time", "realtime", "event", *ports,
                                      *[p + "_rise" for p in ports],
                                      *[p + "_fall" for p in ports], "same"])
                    self.assertEqual(list(frame["event"]), list(range(1, 74)))
                    for column in frame.columns:
                        kind = {"time": "float64", "realtime": "object"}.get(column, "int64")
                        self.assertEqual(str(frame[column].dtype), kind, column)
                    got = [([int(row[p]) for p in ports], [int(row[p + "_rise"]) for p in ports],
                            [int(row[p + "_fall"]) for p in ports]) for _, row in frame.iterrows()]
                    self.assertEqual(got, expected)
                    self.assertEqual(set(frame["same"]), {0})
                    rows = list(csv.DictReader(io.StringIO(out)))
                    self.assertEqual(len(rows), 73)
                    self.assertTrue(all(re.fullmatch(r"\d+(\.\d{6})?", value)
                                        for row in rows for key, value in row.items()
                                        if key != "realtime"))
                    self.check_wall_clock(out, [row["realtime"] for row in rows])
                else:
                    records = json_lines(out)
                    self.assertEqual([r["type"] for r in records],
                                     ["event"] * 73 + ["end", "summary"])
                    events = records[:73]
                    got = [tuple([b for ppi in e[key] for b in ppi]
                                 for key in ("data", "rising", "falling")) for e in events]
                    self.assertEqual(got, expected)
                    self.assertEqual([len(e["data"]) for e in events], [3] * 73)
                    self.assertEqual({e["same"] for e in events}, {False})
                    self.assertRegex(events[0]["realtime"], r"^\d{4}-\d\d-\d\dT[\d:.]{15}Z$")
                    self.assertEqual(jq('select(.type == "event") | .data[2][2]', out, "-c"),
                                     [str(e[0][8]) for e in expected])
                    self.assertEqual(jq('select(.type == "end") | .message', out, "-r"),
                                     ["Ended after 73 events (--num-events)."])
                # The end and the summary beside the records, as JSON Lines.
                with open(summary_path, encoding="utf-8") as file:
                    beside = file.read()
                end, summary = json_lines(beside)
                self.assertEqual((end["type"], summary["type"]), ("end", "summary"))
                self.assertEqual(end["reason"], "num-events")
                self.assertEqual(jq(".events, .reason, .exit_status",
                                    beside, "-r", "-c")[-3:], ["73", "num-events", "0"])
                self.assertEqual(summary["edges"][8]["port"], "C")

    def test_signals_end_it_within_a_second_and_lose_no_line(self):
        for name in ("SIGINT", "SIGTERM", "SIGHUP"):
            with self.subTest(name), tempfile.TemporaryFile() as out:
                watch = Watch(self, 'card "S" storm\n', "--format", "csv", stdout=out)
                time.sleep(0.5)
                start = time.monotonic()
                watch.process.send_signal(getattr(signal, name))
                watch.process.wait(timeout=BOUND)
                took = time.monotonic() - start
                print(f"{name} in a storm: ended in {took * 1000:.0f} ms")
                self.assertLess(took, END_BOUND)
                self.assertEqual(watch.process.returncode, 0)
                out.seek(0)
                rows = list(csv.DictReader(io.TextIOWrapper(out, encoding="ascii")))
                events = [row for row in rows if row["event"]]
                self.assertGreater(len(events), 100)
                self.assertEqual(len(events), watch.events_delivered())
                self.assertEqual([int(row["event"]) for row in events],
                                 list(range(1, len(events) + 1)))

    def test_a_pipe_that_nobody_reads_does_not_hold_up_the_end(self):
        # The lines that reached the pipe and those counted as not written
        # add up to every line handed over, and only whole lines arrive.
        cases = (
            ("simulated storm", None, False),
            ("stopped and continued", None, True),  # sigtimedwait's EINTR, once
            ("driver leaves errno at EINTR", "rude", False),
        )
        for name, driver, stop_and_continue in cases:
            with self.subTest(name):
                read_end, write_end = os.pipe()
                self.addCleanup(os.close, read_end)
                watch = Watch(self, 'card "S" storm\n', stdout=write_end, driver=driver)
                os.close(write_end)
                time.sleep(0.5)
                if driver is None and not stop_and_continue:
                    # Its lines piled up for the reader, it waits for it: it
                    # does not spin (a generous bound, for the sanitizer builds).
                    before = cpu_seconds(watch.process.pid)
                    time.sleep(1.0)
                    used = cpu_seconds(watch.process.pid) - before
                    print(f"CPU while nobody reads, in a storm: {used * 100:.0f} % of a core")
                    self.assertLess(used, 0.3)
                if stop_and_continue:
                    watch.process.send_signal(signal.SIGSTOP)
                    time.sleep(0.1)
                    watch.process.send_signal(signal.SIGCONT)
                    time.sleep(0.3)
                watch.process.send_signal(signal.SIGINT)
                took = watch.ended_within(END_BOUND)
                print(f"SIGINT with output nobody reads ({name}): ended in {took * 1000:.0f} ms")
                self.assertLess(took, END_BOUND)
                _, err = watch.finish()
                self.assertEqual(watch.process.returncode, 1)
                unwritten = re.search(r"cos-watch: standard output not read; (\d+) lines not "
                                      r"written\n", err)
                self.assertIsNotNone(unwritten, err)
                os.set_blocking(read_end, False)
                arrived = b""
                while chunk := os.read(read_end, 1 << 16):
                    arrived += chunk
                self.assertTrue(arrived.endswith(b"\n"))
                events = int(re.search(r"^cos-watch: (\d+) events", err).group(1))
                if driver is None:
                    self.assertEqual(events, watch.events_delivered())
                self.assertEqual(arrived.count(b"\n") + int(unwritten.group(1)), events + 1)

    def test_a_failed_write_is_an_output_error(self):
        # Whenever it comes, during the watch or in the end's last writes, a
        # write that fails ends the watch with the system's reason; on a
        # regular file the records end with a whole line (a short write is
        # cut back) and the lines not written are counted true.
        #   (name, output, args, limit of the file's size, the system's text)
        cases = (
            ("full disk at the end", "/dev/full", ["-n", "1000"], None,
             "No space left on device"),
            ("full disk during the watch", "/dev/full", [], None, "No space left on device"),
            ("file size limit at the end", "file", ["-n", "20000"], 65536, "File too large"),
            ("file size limit during the watch", "file", [], 65536, "File too large"),
            ("full 64 KiB file system", "tmpfs", [], None, "No space left on device"),
        )
        for name, output, args, limit, reason in cases:
            with self.subTest(name):
                if output == "tmpfs" and os.geteuid() != 0:
                    self.skipTest("full 64 KiB file system: mounting a tmpfs needs root")
                folder = tempfile.mkdtemp()
                self.addCleanup(os.rmdir, folder)
                if output == "tmpfs":
                    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", folder],
                                   check=True)
                    self.addCleanup(subprocess.run, ["umount", folder], check=True)
                path = output if output.startswith("/dev/") else os.path.join(folder, "out.csv")
                with open(path, "wb") as out:
                    self.addCleanup(lambda p=path: p.startswith("/dev/") or os.remove(p))
                    limited = (lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                               ) if limit else None
                    watch = Watch(self, 'card "S" storm\n', "-F", "csv", *args, stdout=out,
                                  preexec_fn=limited)
                    _, err = watch.finish()
                self.assertEqual(watch.process.returncode, 1, err)
                events = int(re.search(r"^cos-watch: (\d+) events in ", err).group(1))
                self.assertIn("cos-watch: ended by output-error, exit status 1\n", err)
                unwritten = re.search(rf"\ncos-watch: standard output: {reason}; (\d+) lines not "
                                      r"written\n$", err)
                self.assertIsNotNone(unwritten, err)
                if path.startswith("/dev/"):
                    written = b""
                else:
                    with open(path, "rb") as file:
                        written = file.read()
                    self.assertGreater(len(written), 0)
                    self.assertLessEqual(len(written), 65536)
                    self.assertTrue(written.endswith(b"\n"), written[-80:])
                    rows = list(csv.reader(io.StringIO(written.decode())))
                    self.assertEqual({len(row) for row in rows}, {len(rows[0])})
                # The header and the events: each written whole or counted.
                self.assertEqual(written.count(b"\n") + int(unwritten.group(1)), events + 1)

    def test_a_reader_that_closes_early_ends_it_quietly(self):
        # Whenever it closes: during the watch, or while the end writes the
        # lines of a watch that has ended (more than a pipe holds).
        for name, args, message in (
                ("during the watch", [], "IRQ request aborted."),
                ("in the end's last writes", ["-n", "20000"],
                 "Ended after 20000 events (--num-events).")):
            with self.subTest(name):
                watch = Watch(self, 'card "S" storm\n', "--format", "csv", *args)
                for _ in range(3):
                    watch.process.stdout.readline()
                watch.process.stdout.close()
                took = watch.ended_within(END_BOUND)
                self.assertLess(took, END_BOUND)
                err = watch.process.stderr.read().decode()
                self.assertEqual(watch.process.returncode, 0, err)
                self.assertRegex(err, r"^cos-watch: \d+ events in [\d.]+ s, mean [\d.]+ events/s, "
                                      r"peak [\d.]+ events/s\n")
                self.assertTrue(err.endswith("cos-watch: ended by reader-closed, exit status 0\n"
                                             f"{message}\n"), err)

    def test_a_driver_that_never_ends_its_wait_is_given_up(self):
        # Every ending gives up after the bound, as the window's Stop does,
        # with the window's message and a summary whose reason tells a dead
        # driver from the ending that asked it to end.
        # The serial driver's abort never returns either (it waits for the
        # card that the wait holds): the bound holds all the same.
        for name, driver, args, ending_signal in (
                ("SIGINT", "deaf", [], signal.SIGINT),
                ("SIGTERM", "deaf", ["--format", "json"], signal.SIGTERM),
                ("idle timeout", "deaf", ["--idle-timeout", "0.2"], None),
                ("SIGTERM, abort that never returns", "serial", ["--format", "json"],
                 signal.SIGTERM),
                ("idle timeout, abort that never returns", "serial", ["--idle-timeout", "0.5"],
                 None)):
            with self.subTest(name):
                watch = Watch(self, "", *args, driver=driver)
                time.sleep(0.3)
                if ending_signal:
                    watch.process.send_signal(ending_signal)
                took = watch.ended_within(GIVE_UP + END_BOUND)
                out, err = watch.finish()
                print(f"{name} with a {driver} driver: ended in {took * 1000:.0f} ms")
                self.assertLess(took, GIVE_UP + END_BOUND)
                self.assertEqual(watch.process.returncode, 1, err)
                self.assertRegex(err, r"^cos-watch: 0 events in [\d.]+ s, .*\n"
                                      r"cos-watch: ended by driver-did-not-end, exit status 1\n"
                                      r"Error: the driver did not end the IRQ request\.\n$")
                self.assertIn("Error: the driver did not end the IRQ request.", out)
                if "json" in args:
                    end, summary = json_lines(out)
                    self.assertEqual(end["message"], "Error: the driver did not end the IRQ request.")
                    self.assertEqual(summary["reason"], "driver-did-not-end")
                    self.assertEqual(summary["exit_status"], 1)

    def test_a_second_interrupt_ends_it_at_once(self):
        watch = Watch(self, "", driver="deaf")
        time.sleep(0.3)
        watch.process.send_signal(signal.SIGINT)
        time.sleep(0.3)
        watch.process.send_signal(signal.SIGINT)
        self.assertLess(watch.ended_within(END_BOUND), END_BOUND)
        self.assertEqual(watch.process.returncode, -signal.SIGINT)

    def test_signals_reach_it_whichever_thread_takes_them(self):
        # The rude driver's own thread blocks no signal; the ending signals
        # still end the watch as usual.
        for name in ("SIGINT", "SIGTERM", "SIGHUP"):
            with self.subTest(name), tempfile.TemporaryFile() as out:
                watch = Watch(self, "", "--format", "json", driver="rude", stdout=out)
                # Its first records say the watch is running, its signals
                # taken (a signal before that ends it as the system does).
                deadline = time.monotonic() + BOUND
                while os.fstat(out.fileno()).st_size == 0 and time.monotonic() < deadline:
                    time.sleep(0.01)
                watch.process.send_signal(getattr(signal, name))
                self.assertLess(watch.ended_within(END_BOUND), END_BOUND)
                _, err = watch.finish()
                self.assertEqual(watch.process.returncode, 0, err)
                out.seek(0)
                records = json_lines(out.read().decode())
                self.assertEqual(records[-2]["message"], "IRQ request aborted.")
                self.assertEqual(records[-1]["reason"], name)
                self.assertRegex(err, r"^cos-watch: \d+ events")

    def test_an_interrupt_ignored_at_start_stays_ignored(self):
        for name in ("SIGINT", "SIGHUP"):
            with self.subTest(name):
                number = getattr(signal, name)
                watch = Watch(self, 'card "G" generator 100\n', "--quiet",
                              preexec_fn=lambda: signal.signal(number, signal.SIG_IGN))
                time.sleep(0.3)
                watch.process.send_signal(number)
                time.sleep(0.3)
                self.assertIsNone(watch.process.poll())
                watch.process.send_signal(signal.SIGTERM)
                _, err = watch.finish()
                self.assertEqual(watch.process.returncode, 0, err)

    def test_closed_standard_output_is_no_output(self):
        # Closed, it would be the number of the next file opened: the
        # simulated driver's control socket, here.
        watch = Watch(self, 'card "S" storm\n', "--num-events", "5", stdout=None,
                      preexec_fn=lambda: os.close(1))
        _, err = watch.finish()
        self.assertEqual(watch.process.returncode, 0, err)
        self.assertIn("cos-watch: standard output was closed: no event lines written\n", err)

    def test_the_drivers_files_never_take_the_standard_streams(self):
        # A driver that opens its device while it is loaded, before main, with
        # standard output or error closed: the device gets the lowest free
        # number unless the streams were made valid before the driver's
        # initialisers ran.
        for closed in (1, 2):
            with self.subTest(closed=closed):
                folder = tempfile.mkdtemp()
                self.addCleanup(lambda: subprocess.run(["rm", "-rf", folder]))
                device = os.path.join(folder, "device")
                env = dict(os.environ, TEST_DRIVER_DEVICE=device,
                           LD_LIBRARY_PATH=os.path.join(DRIVERS, "opens"))
                run = subprocess.run([PROGRAM, "-n", "3", "-F", "csv"], env=env,
                                     stdin=subprocess.DEVNULL, capture_output=True,
                                     preexec_fn=lambda: os.close(closed), timeout=BOUND)
                self.assertEqual(run.returncode, 0, run.stderr)
                with open(device, "rb") as written:
                    self.assertEqual(written.read(), b"")
                if closed == 2:
                    self.assertEqual(len(run.stdout.decode().splitlines()), 4)  # header, events

    def test_slow_events_are_written_at_once(self):
        watch = Watch(self, 'card "G" generator 2\n')
        start = time.monotonic()
        first = watch.process.stdout.readline().decode()
        took = time.monotonic() - start
        self.assertRegex(first, r"\t#1\t[0-9A-F]{2}\tfirst$")
        self.assertLess(took, 2.0)  # the first change comes after half a second
        watch.process.send_signal(signal.SIGINT)
        watch.finish()

    def test_endings_and_exit_status(self):
        cases = (
            ("idle timeout", 'card "Q"\n', ["--idle-timeout", "0.3"], 0,
             r"IRQ request aborted\.\n$"),
            ("refused scheme", 'card "R" refuse-schemes 50\n', [], 1,
             r"^cos-watch: Error 50 from SetCOSScheme\.\n$"),
            ("driver error", 'card "F" fail-first-wait 31\n', [], 1,
             r"Error 31 occurred in the driver\. IRQ request aborted\.\n$"),
            ("pending wait", 'card "P" fail-first-wait 1\n', [], 1,
             r"Error: this card already has a pending IRQ request\. IRQ request aborted\.\n$"),
            ("no such card", 'card "N"\n', ["3"], 1, r"^cos-watch: Error 20 from SetCOSScheme\.\n$"),
            ("quiet", 'card "S" storm\n', ["--quiet", "--num-events", "50"], 0,
             r"^cos-watch: 50 events"),
            ("idle timeout in milliseconds", 'card "Q"\n', ["--idle-timeout", "300ms"], 0,
             r"ended by idle-timeout, exit status 0\n"),
            ("idle timeout in microseconds", 'card "Q"\n', ["-i", "500us"], 0,
             r"ended by idle-timeout, exit status 0\n"),
        )
        for name, scenario, args, status, err_pattern in cases:
            with self.subTest(name):
                watch = Watch(self, scenario, *args)
                out, err = watch.finish()
                self.assertEqual(watch.process.returncode, status, err)
                self.assertRegex(err, err_pattern)
                if name == "quiet":
                    self.assertEqual(out, "")

    def test_usage_errors(self):
        for args in (["--scheme", "x"], ["--ppis", "4"], ["--ppis", "0"], ["--format", "xml"],
                     ["--num-events", "0"], ["--idle-timeout", "-1"], ["--bogus"], ["1", "2"],
                     ["card"], ["--idle-timeout", "0.0000004"], ["--idle-timeout", " 2"],
                     ["--idle-timeout", "2m"], ["--idle-timeout", "10 ms"],
                     ["--junit", ""], ["--list-criteria", "1"], ["--junit", "a", "--junit", "b"],
                     ["--ppis", " 2"], ["--ppis", "+2"], ["--ppis", "2", "--ppis", "3"],
                     ["--quiet", "--quiet"], ["--list", "1"], ["--list", "--ppis", "2"],
                     ["--idle-timeout", "0.1", "0x-0"], ["--idle-timeout", "0.1", "--", "-0"],
                     ["--summary", ""],
                     ["--gtkw", "w.gtkw"], ["-F", "csv", "--gtkw", "w.gtkw"],
                     ["-F", "vcd", "--gtkw", ""]):
            with self.subTest(args=args):
                watch = Watch(self, 'card "U"\n', *args)
                _, err = watch.finish()
                self.assertEqual(watch.process.returncode, 2)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith("cos-watch: "))

    def test_the_summary_of_known_sequences(self):
        watch = Watch(self, WALKING, "-s", "m3x", "-p", "3", "-n", "73", "-F", "json")
        out, err = watch.finish()
        self.assertEqual(watch.process.returncode, 0, err)
        summary = json_lines(out)[-1]
        self.assertEqual(summary["type"], "summary")
        self.assertEqual(summary["events"], 73)
        self.assertEqual(summary["same_events"], 0)
        self.assertEqual(len(summary["edges"]), 9)
        self.assertEqual([edge["port"] for edge in summary["edges"][:3]], ["A", "B", "C"])
        # Every bit rose once, bit 0 twice (the 73rd event); bit 0 fell once.
        self.assertEqual(summary["edges"][0]["rising"], [1] * 8)
        self.assertEqual(summary["edges"][0]["falling"], [1] * 8)
        self.assertEqual(summary["reason"], "num-events")
        self.assertEqual(summary["exit_status"], 0)
        # 400 changes a second: 2.5 ms between events, give or take the
        # histogram's steps and a loaded machine.
        self.assertGreater(summary["interval_us"]["median"], 2000)
        self.assertLess(summary["interval_us"]["median"], 4000)
        self.assertLessEqual(summary["interval_us"]["min"], summary["interval_us"]["median"])
        self.assertLessEqual(summary["interval_us"]["median"], summary["interval_us"]["p99"])
        self.assertLessEqual(summary["interval_us"]["p99"], summary["interval_us"]["max"])
        self.assertGreaterEqual(summary["peak_rate"], summary["mean_rate"])

    def test_a_stuck_bit_and_a_short_pulse(self):
        cases = (
            # A counter with bit 7 stuck high: it never moves, bit 0 moves at every event.
            ('card "S" generator 500 pattern counter stuck-high 0x80\n',
             lambda e: (e["rising"][7], e["falling"][7]) == (0, 0)
             and e["rising"][0] + e["falling"][0] == 39),
            # A pulse shorter than the interrupt's service: no visible change.
            ('card "P" generator 500 pattern pulse\n',
             lambda e: e["rising"] == [0] * 8),
        )
        folder = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", folder]))
        summary_path = os.path.join(folder, "summary.jsonl")
        for scenario, holds in cases:
            with self.subTest(scenario):
                watch = Watch(self, scenario, "-n", "40", "-F", "csv", "--summary", summary_path)
                out, err = watch.finish()
                self.assertEqual(watch.process.returncode, 0, err)
                frame = pandas.read_csv(io.StringIO(out))
                self.assertEqual(len(frame), 40)
                with open(summary_path, encoding="utf-8") as file:
                    summary = json_lines(file.read())[-1]
                self.assertTrue(holds(summary["edges"][0]), summary)
                if "pulse" in scenario:
                    self.assertEqual(list(frame["same"]), [0] + [1] * 39)
                    self.assertEqual((summary["same_events"], summary["same_share"]), (39, 0.975))
                    self.assertIn("cos-watch: events with no visible change: 39 (97.5 %)", err)
                else:
                    self.assertTrue(all(frame["ppi0_A"] & 0x80))

    def test_the_waveform_reads_back_to_the_same_events(self):
        watch = Watch(self, 'card "W" generator 500 pattern walking-bit\n', "-F", "vcd",
                      "-n", "24")
        vcd, err = watch.finish()
        self.assertEqual(watch.process.returncode, 0, err)
        signals, _ = read_vcd(vcd)
        bits = [f"card0.ppi0_A.ppi0_A{bit}" for bit in range(8)]
        self.assertEqual(sorted(signals.values()), sorted(bits + ["card0.event", "card0.same"]))
        changes = named_changes(vcd)
        times = [time for time, _, _ in changes]
        self.assertEqual(times, sorted(times))
        # Port A of PPI 0 under the walking bit: bits 0 to 7 in turn, then 0
        # while the bit walks through the other ports (no visible change).
        # event toggles at each of the 24; same rises at the 10th and holds.
        events = sorted({time for time, name, _ in changes
                         if name == "card0.event" and time > 0})
        self.assertEqual(len(events), 24)
        level, port = {}, []
        for event in events:  # the first event sets every bit
            level.update({name: int(value) for time, name, value in changes
                          if time == event and name in bits})
            port.append(sum(level[name] << bit for bit, name in enumerate(bits)))
        self.assertEqual(port, [1 << n for n in range(8)] + [0] * 16)
        same = [(time, value) for time, name, value in changes
                if name == "card0.same" and time > 0]
        self.assertEqual(same, [(events[9], "1")])
        # GTKWave's own reader takes it as it is: through its FST format and
        # back, the same signals and changes.
        self.assertEqual(sorted(named_changes(through_gtkwave(vcd, BOUND))), sorted(changes))

    def test_terminal_habits(self):
        for args, status, out_pattern in (
                (["-s", "M3X", "-n", "1"], 0, r"\t[0-9A-F]{2} [0-9A-F]{2} [0-9A-F]{2}\tfirst\n"),
                (["--scheme", "Tavo", "-n", "1"], 0, r"\t[0-9A-F]{2}\tfirst\n"),
                (["--scheme", "0x10040300", "-n", "1"], 0, r"\t[0-9A-F]{2} [0-9A-F]{2} [0-9A-F]{2}\t"),
                (["-p", "2", "-n", "2", "-q"], 0, r"^$"),
                (["-r", "-n", "1"], 0, r"\t\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z\t#1\t")):
            with self.subTest(args=args):
                watch = Watch(self, 'card "S" storm\n', *args)
                out, err = watch.finish()
                self.assertEqual(watch.process.returncode, status, err)
                self.assertRegex(out, out_pattern)

    def test_no_cards_is_told_apart_from_a_list(self):
        watch = Watch(self, "", "--list")
        out, err = watch.finish()
        self.assertEqual(watch.process.returncode, 1)
        self.assertEqual(out, "")
        self.assertEqual(err, "cos-watch: no cards\n")

    def test_a_refused_scheme_still_ends_its_records(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", folder]))
        summary_path = os.path.join(folder, "summary.jsonl")
        for format, records in (("csv", "time,event,ppi0_A,ppi0_A_rise,ppi0_A_fall,same\n"),
                                ("json", None)):
            with self.subTest(format):
                watch = Watch(self, 'card "R" refuse-schemes 50\n', "-F", format,
                              "--summary", summary_path)
                out, err = watch.finish()
                self.assertEqual(watch.process.returncode, 1)
                self.assertEqual(err, "cos-watch: Error 50 from SetCOSScheme.\n")
                with open(summary_path, encoding="utf-8") as file:
                    beside = file.read()
                self.assertEqual(out, records or beside)
                end, summary = json_lines(beside)
                self.assertEqual(end["message"], "Error 50 from SetCOSScheme.")
                self.assertEqual((summary["reason"], summary["exit_status"]),
                                 ("scheme-refused", 1))

    def test_help_and_version(self):
        for option in ("--help", "--help-all"):  # no watch: there is no card
            with self.subTest(option):
                watch = Watch(self, "", option)
                out, err = watch.finish()
                self.assertEqual(watch.process.returncode, 0, err)
                self.assertIn("--num-events", out)
                self.assertIn("--expect <criterion>", out)
                self.assertEqual(err, "")
        watch = Watch(self, "", "--list-criteria")
        out, _ = watch.finish()
        self.assertEqual(watch.process.returncode, 0)
        for syntax in ("events>=N", "events<=N", "rate>=R", "rate<=R", "edges[:BITS]>=N",
                       "only:BITS", "same<=N", "same<=P%", "interval<=T", "end=WAY"):
            self.assertRegex(out, r"(?m)^" + re.escape(syntax) + r".* \(--expect '[^']+'\)$")
        watch = Watch(self, "", "--version")
        out, _ = watch.finish()
        self.assertRegex(out, r"^cos-watch \d+\.\d+\.\d+\n$")

    def test_criteria_against_known_sequences(self):
        # Each row: a criterion, a scenario and its arguments, the exit
        # status and the verdict's line on standard error.
        tavo20 = ["-q", "-n", "20"]
        quiet = ["-q", "-i", "300ms"]
        rows = (
            ("every bit rose and fell", "edges>=1", WALKING, ALL_INPUTS, 0,
             "cos-watch: passed: 1 criterion held"),
            ("the stuck bit named", "edges>=1", STUCK, ALL_INPUTS, 3,
             "cos-watch: failed: edges>=1: limit at least 1 rising and 1 falling on each bit, "
             "measured ppi0.A bit 7 rose 0 and fell 0 times"),
            ("the stuck bit left out of the mask", "edges:ppi0.A=0x7f,ppi0.B,ppi0.C,ppi1,ppi2>=1",
             STUCK, ALL_INPUTS, 0, "cos-watch: passed: 1 criterion held"),
            ("twice is more than the walk gives", "edges:ppi1.B>=2", WALKING, ALL_INPUTS, 3,
             "cos-watch: failed: edges:ppi1.B>=2: limit at least 2 rising and 2 falling on each "
             "bit, measured ppi1.B bit 0 rose 1 and fell 1 time, ppi1.B bit 1 rose 1 and fell 1 "
             "time, ppi1.B bit 2 rose 1 and fell 1 time, ppi1.B bit 3 rose 1 and fell 1 time, "
             "ppi1.B bit 4 rose 1 and fell 1 time, ppi1.B bit 5 rose 1 and fell 1 time, ppi1.B "
             "bit 6 rose 1 and fell 1 time, ppi1.B bit 7 rose 1 and fell 1 time"),
            ("the stuck bit never changed", "only:ppi0=0x7f", STUCK, tavo20, 0,
             "cos-watch: passed: 1 criterion held"),
            ("bits outside the mask changed", "only:ppi0=0x0f", WALKING, tavo20, 3,
             "cos-watch: failed: only:ppi0=0x0f: limit no edge on any other watched bit, "
             "measured ppi0.A bit 4 rose 1 and fell 1 time, ppi0.A bit 5 rose 1 and fell 1 time, "
             "ppi0.A bit 6 rose 1 and fell 1 time, ppi0.A bit 7 rose 1 and fell 1 time"),
            ("events at least", "events>=74", WALKING, ALL_INPUTS, 3,
             "cos-watch: failed: events>=74: limit at least 74 events, measured 73 events"),
            ("events at most", "events<=73", WALKING, ALL_INPUTS, 0,
             "cos-watch: passed: 1 criterion held"),
            ("no visible change, counted", "same<=0", 'card "P" generator 500 pattern pulse\n',
             ["-q", "-n", "40"], 3,
             "cos-watch: failed: same<=0: limit at most 0 events with no visible change, "
             "measured 39 of 40 events (97.50 %)"),
            ("no visible change, a share", "same<=97.5%",
             'card "P" generator 500 pattern pulse\n', ["-q", "-n", "40"], 0,
             "cos-watch: passed: 1 criterion held"),
            ("the rate of a storm", "rate<=10", 'card "S" storm\n', ["-q", "-n", "2000"], 3,
             re.compile(r"^cos-watch: failed: rate<=10: limit at most 10\.00 events/s, measured "
                        r"\d+\.\d\d events/s$")),
            ("the rate of a quiet card", "rate>=1", 'card "Q"\n', quiet, 3,
             "cos-watch: failed: rate>=1: limit at least 1.00 events/s, measured 0.00 events/s"),
            ("the longest interval", "interval<=5s", WALKING, ALL_INPUTS, 0,
             "cos-watch: passed: 1 criterion held"),
            ("an interval needs two events", "interval<=1s", 'card "Q"\n', quiet, 3,
             "cos-watch: failed: interval<=1s: limit at most 1000000 us between events, "
             "measured fewer than two events (0 events)"),
            ("ended by the count", "end=num-events", WALKING, ALL_INPUTS, 0,
             "cos-watch: passed: 1 criterion held"),
            ("ended by the count, not idle", "end=idle-timeout", WALKING, ALL_INPUTS, 3,
             "cos-watch: failed: end=idle-timeout: limit ended by idle-timeout, measured ended by "
             "num-events"),
            ("ended by the idle timeout", "end=num-events,idle-timeout", 'card "Q"\n', quiet, 0,
             "cos-watch: passed: 1 criterion held"),
            ("a driver error always fails, and stays an error", "end=num-events,idle-timeout,signal",
             'card "F" fail-first-wait 31\n', ["-q"], 1,
             "cos-watch: failed: end=num-events,idle-timeout,signal: limit ended by num-events or "
             "idle-timeout or signal, measured ended by driver"),
        )
        for name, criterion, scenario, args, status, line in rows:
            with self.subTest(name):
                watch = Watch(self, scenario, *args, "--expect", criterion)
                out, err = watch.finish()
                self.assertEqual(watch.process.returncode, status, err)
                self.assertEqual(out, "")
                self.assertIn(f"exit status {status}\n", err)
                verdict = [l for l in err.splitlines()
                           if l.startswith(("cos-watch: passed:", "cos-watch: failed:"))]
                self.assertEqual(len(verdict), 1, err)
                if isinstance(line, str):
                    self.assertEqual(verdict[0], line)
                else:
                    self.assertRegex(verdict[0], line)

    def test_a_signal_ends_a_test_step(self):
        watch = Watch(self, 'card "G" generator 20\n', "--expect", "end=signal", "--expect",
                      "events>=1")
        self.assertRegex(watch.process.stdout.readline().decode(), r"\t#1\t")  # watching
        watch.process.send_signal(signal.SIGTERM)
        _, err = watch.finish()
        self.assertEqual(watch.process.returncode, 0, err)
        self.assertTrue(err.endswith("cos-watch: passed: 2 criteria held\n"), err)

    def test_criteria_that_are_not_are_wrong_usage(self):
        for word, why in (("edge>=1", "unknown name 'edge'"),
                          ("edges:ppi1>=1", "PPI 1 is not watched, 1 PPI is"),
                          ("edges:ppi0.B>=1", "port 'B' is not watched, A only"),
                          ("events>=ten", "bad count 'ten'"),
                          ("interval<=2 ms", "bad time '2 ms'"),
                          ("end=driver", "no way to end 'driver'"),
                          ("events>=1\x01", "bad count '1\\x01'")):
            with self.subTest(word):
                watch = Watch(self, 'card "U" storm\n', "--expect", "events>=1", "--expect", word)
                _, err = watch.finish()
                self.assertEqual(watch.process.returncode, 2)
                self.assertEqual(len(err.splitlines()), 1, err)
                shown = word.replace("\x01", "\\x01")
                self.assertTrue(err.startswith(f"cos-watch: bad criterion '{shown}' ({why}"), err)

    def read_junit(self, path):
        """The report checked against the JUnit schema, then read by
        junitparser as a CI server's plug-in reads it."""
        check = subprocess.run(["xmllint", "--noout", "--schema", SCHEMA, path],
                               capture_output=True, text=True, timeout=BOUND)
        self.assertEqual(check.returncode, 0, check.stderr)
        suites = list(JUnitXml.fromfile(path))
        self.assertEqual(len(suites), 1)
        return suites[0]

    def test_junit_report_reads_back(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", folder]))
        path = os.path.join(folder, "card.xml")
        criteria = ["edges>=1", "same<=0", "end=num-events"]
        args = [arg for word in criteria for arg in ("--expect", word)]
        watch = Watch(self, STUCK, *ALL_INPUTS, *args, "--junit", path)
        _, err = watch.finish()
        self.assertEqual(watch.process.returncode, 3, err)
        suite = self.read_junit(path)
        self.assertEqual(suite.name, "[0] S(0000)")
        self.assertEqual((suite.tests, suite.failures, suite.errors), (3, 1, 0))
        self.assertGreater(suite.time, 0)
        properties = {p.name: p.value for p in suite.properties()}
        self.assertEqual(properties["events"], "73")
        self.assertEqual(properties["reason"], "num-events")
        self.assertEqual(properties["exit_status"], "3")
        self.assertEqual(properties["scheme"], "M3X")
        self.assertEqual(properties["rising_edges"].split()[7], "0")
        cases = {case.name: case for case in suite}
        self.assertEqual(list(cases), criteria)
        failed = cases["edges>=1"].result
        self.assertEqual(len(failed), 1)
        self.assertIsInstance(failed[0], Failure)
        failure_line = [l for l in err.splitlines() if l.startswith("cos-watch: failed:")]
        self.assertEqual(failed[0].message, failure_line[0])
        self.assertEqual(cases["same<=0"].result, [])
        self.assertEqual(cases["same<=0"].system_out, "measured 0 of 73 events (0.00 %)")
        self.assertEqual(cases["end=num-events"].system_out, "measured ended by num-events")

        # A hostile card name, a driver error: still valid, the name as the
        # card list shows it, the error as an error.
        hostile = 'card "<b>&\\"x\\x01]]>\'" id 0xC5 fail-first-wait 31\n'
        watch = Watch(self, hostile, "-q", "--expect", "events<=5", "--junit", path)
        _, err = watch.finish()
        self.assertEqual(watch.process.returncode, 1, err)
        suite = self.read_junit(path)
        self.assertEqual(suite.name, "[0] <b>&\"x\ufffd]]>'(00C5)")
        self.assertEqual((suite.tests, suite.failures, suite.errors), (2, 0, 1))
        cases = {case.name: case for case in suite}
        self.assertIsInstance(cases["watch"].result[0], Error)
        self.assertEqual(cases["watch"].result[0].message,
                         "Error 31 occurred in the driver. IRQ request aborted.")

    def test_a_junit_report_that_cannot_be_written_is_an_error(self):
        watch = Watch(self, WALKING, "-q", "-n", "3", "--expect", "events>=3",
                      "--junit", "/nonexistent/card.xml")
        _, err = watch.finish()
        self.assertEqual(watch.process.returncode, 1, err)
        self.assertRegex(err, r"cos-watch: cannot write /nonexistent/card\.xml: .+\n$")

    def test_every_report_says_the_exit_status_it_ends_with(self):
        # Each file beside the records failing in each way a path can fail,
        # or none: every report of the end (the records' end, the summary on
        # standard error, the summary file, the JUnit report) tells the exit
        # status the process ends with.
        folder = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", folder]))
        os.mkdir(os.path.join(folder, "folder"))
        plain = os.path.join(folder, "plain")
        open(plain, "w", encoding="ascii").close()
        ways = {"no such folder": os.path.join(folder, "missing", "f"),
                "a folder at the path": os.path.join(folder, "folder"),
                "a file as its folder": os.path.join(plain, "f")}
        cases = [(None, None, "events>=3", 0), (None, None, "events>=4", 3)]
        cases += [(way, option, criterion, 1) for way in ways
                  for option in ("--summary", "--junit", "--gtkw")
                  for criterion in ("events>=3", "events>=4")]
        for way, failing, criterion, expected in cases:
            for form in ("vcd", "json"):
                if failing == "--gtkw" and form != "vcd":
                    continue
                with self.subTest(way=way, file=failing, criterion=criterion, format=form):
                    files = {"--summary": os.path.join(folder, "s.jsonl"),
                             "--junit": os.path.join(folder, "r.xml")}
                    if form == "vcd":
                        files["--gtkw"] = os.path.join(folder, "w.gtkw")
                    for path in files.values():
                        if os.path.isfile(path):
                            os.remove(path)
                    if failing:
                        files[failing] = ways[way]
                    args = [word for option, path in files.items() for word in (option, path)]
                    watch = Watch(self, WALKING, "-F", form, "-n", "3", "--expect", criterion,
                                  *args)
                    out, err = watch.finish()
                    status = watch.process.returncode
                    self.assertEqual(status, expected, err)
                    told = {"standard error": re.findall(r"ended by \S+, exit status (\d+)", err)}
                    if form == "vcd":
                        told["waveform"] = re.findall(r"exit status (\d+) \$end", out)
                    else:
                        told["records"] = [str(r["exit_status"]) for r in json_lines(out)
                                           if r["type"] == "summary"]
                    if failing != "--summary":
                        with open(files["--summary"], encoding="utf-8") as file:
                            told["summary file"] = [str(r["exit_status"]) for r in
                                                    json_lines(file.read())
                                                    if r["type"] == "summary"]
                    if failing != "--junit":
                        suite = self.read_junit(files["--junit"])
                        told["JUnit"] = [p.value for p in suite.properties()
                                         if p.name == "exit_status"]
                        self.assertEqual(suite.errors, 1 if expected == 1 else 0)
                    for report, statuses in told.items():
                        self.assertEqual(statuses, [str(status)], report)
                    if failing:
                        self.assertIn(f"cos-watch: cannot write {ways[way]}: ", err)
    def test_reports_are_whole_or_kept_and_never_replace_what_is_no_file(self):
        # Each report file (JUnit, summary, GTKWave save file) is written as
        # one: a regular file is replaced whole or, when the write fails (the
        # file-size limit, a full disk), kept as it was, the failure said and
        # the exit status 1; a name that is no regular file is written to as
        # it is (a FIFO with a reader, a device, a symbolic link's target),
        # never replaced, and a FIFO nobody reads is refused at once; a name
        # that is not UTF-8 is the name written, byte for byte.
        reports = (("--junit", ["--expect", "events>=3"]), ("--summary", []),
                   ("--gtkw", ["-F", "vcd"]))
        #   (name, what the name is, limit of the file's size, the system's text)
        cases = (("regular file", "file", None, None),
                 ("file size limit", "file", 512, "File too large"),
                 ("full 16 KiB file system", "tmpfs", None, "No space left on device"),
                 ("FIFO with a reader", "fifo", None, None),
                 ("FIFO that nobody reads", "lonely fifo", None, "a FIFO that nobody reads"),
                 ("character device", "device", None, None),
                 ("symbolic link", "link", None, None),
                 ("name that is not UTF-8", "latin-1", None, None))
        old = b"the report of an earlier run\n"
        marks = {"--junit": b"<testsuites ", "--summary": b'"summary"',
                 "--gtkw": b"[timestart] 0\n"}
        for option, extra in reports:
            for name, kind, limit, reason in cases:
                with self.subTest(f"{option}, {name}"):
                    if kind in ("tmpfs", "device") and os.geteuid() != 0:
                        self.skipTest(f"{name}: mounting a tmpfs and making a device need root")
                    folder = tempfile.mkdtemp()
                    self.addCleanup(lambda f=folder: subprocess.run(["rm", "-rf", f]))
                    if kind == "tmpfs":
                        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs",
                                        folder], check=True)
                        self.addCleanup(subprocess.run, ["umount", folder], check=True)
                    path = os.path.join(folder, "report").encode()
                    target = path
                    reader = None
                    if kind in ("file", "tmpfs"):
                        with open(path, "wb") as file:
                            file.write(old)
                    if kind == "tmpfs":
                        try:
                            with open(os.path.join(folder, "filler"), "wb", buffering=0) as filler:
                                while True:
                                    filler.write(b"x" * 1024)
                        except OSError:
                            pass  # full
                    elif kind in ("fifo", "lonely fifo"):
                        os.mkfifo(path)
                        if kind == "fifo":
                            reader = subprocess.Popen(["cat", path], stdout=subprocess.PIPE)
                            self.addCleanup(reader.kill)
                    elif kind == "device":
                        os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))  # a null device
                    elif kind == "link":
                        target = os.path.join(folder, "target").encode()
                        with open(target, "wb") as file:
                            file.write(old)
                        os.symlink(target, path)
                    elif kind == "latin-1":
                        path = target = os.path.join(folder, "r\xe9sultat.xml").encode("latin-1")
                    inode = os.stat(target).st_ino if kind == "link" else None
                    limited = (lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                               ) if limit else None
                    watch = Watch(self, WALKING, "-q", "-s", "m3x", "-p", "3", "-n", "3", *extra,
                                  option, path, preexec_fn=limited)
                    _, err = watch.finish()
                    mode = os.lstat(path).st_mode
                    if reason:
                        self.assertEqual(watch.process.returncode, 1, err)
                        self.assertIn(f"cos-watch: cannot write {path.decode()}: {reason}\n",
                                      err)
                    else:
                        self.assertEqual(watch.process.returncode, 0, err)
                    if kind in ("file", "tmpfs", "link", "latin-1"):
                        with open(target, "rb") as file:
                            written = file.read()
                        if reason:
                            self.assertEqual(written, old)
                        else:
                            self.assertIn(marks[option], written)
                            self.assertTrue(written.endswith(b"\n"))
                    if kind == "link":
                        self.assertEqual(os.stat(target).st_ino, inode)  # written in place
                    if kind == "fifo":
                        received = reader.communicate(timeout=BOUND)[0]
                        self.assertTrue(received.endswith(b"\n"), received)
                        self.assertGreater(len(received), 512)
                    expected = {"fifo": stat.S_ISFIFO, "lonely fifo": stat.S_ISFIFO,
                                "device": stat.S_ISCHR, "link": stat.S_ISLNK}.get(kind, stat.S_ISREG)
                    self.assertTrue(expected(mode), oct(mode))
                    left = set(os.listdir(folder.encode())) - {b"report", b"target", b"filler",
                                                               b"r\xe9sultat.xml"}
                    self.assertEqual(left, set())  # nothing left beside it

    def test_every_jq_example_runs_as_printed(self):
        # Each command of the README and of the man pages (as man prints
        # them) that pipes or hands records to jq, on a fast card: it succeeds, and jq finds what
        # it asks for in every record it picks (no null).
        examples = []
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as file:
            examples += [line.split("  #")[0].strip() for line in file
                         if line.startswith("cos-watch ") and "jq " in line]
        for page in pages():
            examples += [command for command, _ in man_page_examples(rendered("man", page))
                         if command.startswith("cos-watch ") and "jq " in command]
        self.assertGreaterEqual(len(examples), 4, examples)
        work = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", work]))
        scenario = os.path.join(work, "fast.sim")
        with open(scenario, "w", encoding="ascii") as file:
            file.write(WALKING)
        env = dict(os.environ, PATH=os.path.dirname(PROGRAM) + os.pathsep + os.environ["PATH"],
                   VELDRAN_SIM=scenario, XDG_RUNTIME_DIR=work)
        for command in examples:
            with self.subTest(command):
                run = subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=work, env=env,
                                     capture_output=True, text=True, timeout=BOUND)
                self.assertEqual(run.returncode, 0, run.stderr)
                lines = run.stdout.splitlines()
                self.assertGreater(len(lines), 0)
                self.assertNotIn("null", lines)

    def test_the_readme_worked_example_runs_as_printed(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as file:
            readme = file.read()
        section = readme[readme.index("### A test step: pass or fail"):]
        block = section[section.index("```console\n") + 11:]
        block = block[:block.index("```")]
        commands, expected = [], []
        for line in block.splitlines():
            if line.startswith("$ "):
                commands.append(line[2:])
            elif line.startswith("> "):
                commands[-1] = commands[-1][:-1] + line[2:]  # after a backslash
            else:
                expected.append(line)
        folder = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", folder]))
        os.symlink(os.path.join(SOURCE, "scenarios"), os.path.join(folder, "scenarios"))
        env = dict(os.environ, PATH=os.path.dirname(PROGRAM) + os.pathsep + os.environ["PATH"],
                   XDG_RUNTIME_DIR=folder)
        run = subprocess.run(["bash", "-c", "\n".join(commands)], cwd=folder, env=env,
                             capture_output=True, text=True, timeout=BOUND * 2)
        self.assertEqual(run.stdout.splitlines(), expected, run.stderr)
        suite = self.read_junit(os.path.join(folder, "card.xml"))
        self.assertEqual(suite.name, "[0] STUCK-HIGH(0B18)")
        self.assertEqual((suite.tests, suite.failures), (3, 1))


if __name__ == "__main__":
    unittest.main(verbosity=2)
