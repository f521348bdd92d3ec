"""The real cos-tester in an X session, driven over AT-SPI as an assistive
technology would: press its buttons, read its lines, close it through the
window manager, and time how fast the process ends."""

import csv
import ctypes
import io
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import pandas
import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "watch"))
from vcd_reader import (gtkwave_window_signals, read_vcd, through_gtkwave,  # noqa: E402
                        through_sigrok)

PROGRAM = os.environ["COS_TESTER"]
DRIVERS = os.environ["COS_TEST_DRIVERS"]  # folders deaf/, serial/, storm/ ...
BOUND = float(os.environ.get("COS_GUI_BOUND", "20"))  # generous: sanitizer builds
EXIT_BOUND = float(os.environ.get("COS_EXIT_BOUND", "5"))
# How soon the window shows what a click changed, also while Stop waits.
REPAINT_BOUND = float(os.environ.get("COS_REPAINT_BOUND", "0.5"))
VIEW_TITLE = "cos-tester: watch view"


def driver_calls(log, function):
    """The stand-in driver's logged calls of one function."""
    with open(log, encoding="ascii") as calls:
        return [line for line in calls.read().splitlines() if line.startswith(function + " ")]


class Screen:
    """What the X server shows, read as a screen grab reads it (XGetImage)."""

    class _Image(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                    ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                    ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                    ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int)]

    def __init__(self):
        self._x = ctypes.CDLL("libX11.so.6")
        self._x.XOpenDisplay.restype = ctypes.c_void_p
        self._x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self._x.XDefaultRootWindow.restype = ctypes.c_ulong
        self._x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self._x.XGetImage.restype = ctypes.POINTER(self._Image)
        self._x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self._x.XFree.argtypes = [ctypes.c_void_p]
        self._x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._display = self._x.XOpenDisplay(None)
        if not self._display:
            raise AssertionError("no X display to read")
        self._root = self._x.XDefaultRootWindow(self._display)

    def grab(self, box):
        """The pixels of a box (x, y, width, height in screen coordinates)."""
        z_pixmap, all_planes = 2, 0xFFFFFFFF
        image = self._x.XGetImage(self._display, self._root, box[0], box[1], box[2], box[3],
                                  all_planes, z_pixmap)
        if not image:
            raise AssertionError(f"no image of {box}")
        pixels = ctypes.string_at(image.contents.data,
                                  image.contents.bytes_per_line * image.contents.height)
        self._x.XFree(image.contents.data)
        self._x.XFree(image)
        return pixels

    def close(self):
        self._x.XCloseDisplay(self._display)


def click_at(box):
    """A click of the mouse in the middle of a box, as the user makes it:
    through the X server, whatever the program is doing."""
    x, y, width, height = box
    subprocess.run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2),
                    "click", "1"], check=True, timeout=BOUND)


def wait_for(what, predicate, bound=BOUND):
    end = time.monotonic() + bound
    while True:
        try:
            value = predicate()
            if value:
                return value
        except Exception:  # an accessible object may vanish under us
            pass
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


class Tool:
    """One cos-tester process and its window as the accessibility bus shows it."""

    def __init__(self, driver=None, log=None, scenario=None, stderr=None, args=(), env=None,
                 preexec_fn=None):
        self.started = time.monotonic()
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                   **(env or {}))
        if driver:
            env["LD_LIBRARY_PATH"] = os.path.join(DRIVERS, driver)
        if log:
            env["TEST_DRIVER_LOG"] = log
        if scenario:
            env["VELDRAN_SIM"] = scenario
        # ThreadSanitizer build: the accessibility bridge runs Qt's D-Bus
        # thread, whose synchronisation lies wholly inside uninstrumented Qt
        # and libdbus, so only calls from instrumented code (ours) are checked.
        # And the program deliberately never waits for its watcher at exit: one
        # that ends on its own while the process ends is not joined. Nor does
        # ThreadSanitizer's own second of sleep at exit count to the program's
        # time to end.
        env["TSAN_OPTIONS"] = (env.get("TSAN_OPTIONS", "")
                               + " ignore_noninstrumented_modules=1 report_thread_leaks=0"
                               + " atexit_sleep_ms=0")
        self.process = subprocess.Popen([PROGRAM, *args], env=env, stderr=stderr,
                                        preexec_fn=preexec_fn)
        self.window = wait_for("the window on the accessibility bus", self._window)
        self.shown_after = time.monotonic() - self.started

    def _window(self):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == self.process.pid:
                for window in app:
                    if window.name == "MainForm":
                        return window
        return None

    def view(self):
        """The watch view's window, once it is open."""
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == self.process.pid:
                for window in app:
                    if window.name == VIEW_TITLE and window.getState().contains(
                            pyatspi.STATE_SHOWING):
                        return window
        return None

    def view_texts(self):
        """What the watch view says, by name: its figures, its state and its
        lamps (a screen reader reads the value as the description)."""
        return {a.name: a.description for a in pyatspi.findAllDescendants(
            self.view(), lambda a: a.getRole() != pyatspi.ROLE_PUSH_BUTTON and a.description)}

    def _find(self, role, name=None):
        return pyatspi.findAllDescendants(
            self.window, lambda a: a.getRole() == role and (name is None or a.name == name))

    def press(self, button):
        # An object may vanish under us while the window changes (a storm):
        # looked up again until the press is taken.
        def pressed():
            (found,) = self._find(pyatspi.ROLE_PUSH_BUTTON, button)
            return found.queryAction().doAction(0)
        wait_for(f"a press of {button}", pressed)

    def box(self, role, name=None):
        """Where an object is on the screen: x, y, width, height."""
        (found,) = self._find(role, name)
        extents = found.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return extents.x, extents.y, extents.width, extents.height

    def tool_tips(self):
        """The texts of the program's tool tips on the screen."""
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == self.process.pid:
                return [window.name for window in app
                        if window.getRole() == pyatspi.ROLE_TOOL_TIP
                        and window.getState().contains(pyatspi.STATE_SHOWING)]
        return []

    def popups(self):
        """How many windows of the program the X server shows beside the
        main window: menus and tool tips (the accessibility bus lists no
        open menu)."""
        shown = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                str(self.process.pid)], capture_output=True, text=True,
                               timeout=BOUND).stdout.split()
        return len(shown) - 1

    def type_keys(self, *keys):
        """Keys typed into the main window, as its user types them: through
        the X server."""
        subprocess.run(["xdotool", "search", "--name", "^MainForm$", "windowactivate", "--sync",
                        "key", "--delay", "100", *keys], check=True, timeout=BOUND)

    def focus(self, button):
        (found,) = self._find(pyatspi.ROLE_PUSH_BUTTON, button)
        found.queryComponent().grabFocus()
        wait_for(f"the focus on {button}",
                 lambda: found.getState().contains(pyatspi.STATE_FOCUSED))

    def enabled(self, button):
        (found,) = self._find(pyatspi.ROLE_PUSH_BUTTON, button)
        return found.getState().contains(pyatspi.STATE_ENABLED)

    def cards(self):
        (combo,) = self._find(pyatspi.ROLE_COMBO_BOX)
        return [item.name for item in pyatspi.findAllDescendants(
            combo, lambda a: a.getRole() == pyatspi.ROLE_LIST_ITEM)]

    def readout(self):
        return [child.name for child in self.window if child.getRole() == pyatspi.ROLE_LABEL]

    def status(self):
        (bar,) = self._find(pyatspi.ROLE_STATUS_BAR)
        return bar.name

    def exits_within(self, bound):
        """The seconds until the process has ended, at most bound."""
        start = time.monotonic()
        try:
            self.process.wait(timeout=bound)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise AssertionError(f"cos-tester still running {bound} s later")
        return time.monotonic() - start

    def close(self):
        """Closes the window as its frame's close box does; returns the seconds
        until the process has ended. A window just shown on the accessibility
        bus may not be managed yet: wmctrl finds none until it is."""
        wait_for("the window manager's MainForm",
                 lambda: subprocess.run(["wmctrl", "-c", "MainForm"]).returncode == 0)
        return self.exits_within(EXIT_BOUND)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class ToolTestCase(unittest.TestCase):
    def scenario(self, text):
        """A scenario file of the test's own with this text."""
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "test.sim")
        with open(path, "w", encoding="ascii") as file:
            file.write(text)
        return path

    def start(self, driver=None, log=None, scenario=None, stderr=None, args=(), env=None,
              preexec_fn=None):
        tool = Tool(driver, log, scenario, stderr, args, env, preexec_fn)
        self.addCleanup(tool.kill)
        return tool

    def watching_on_the_deaf_driver(self, log):
        """A watch on the stand-in driver that never ends its wait."""
        tool = self.start("deaf", log)
        tool.press("Go")
        wait_for("detecting", lambda: tool.status() == "Detecting COS IRQs...")
        return tool

    def closes_promptly(self, tool, state):
        seconds = tool.close()
        print(f"exit after close, {state}: {seconds * 1000:.0f} ms")
        self.assertEqual(tool.process.returncode, 0)


class CosTesterTest(ToolTestCase):
    def test_detection_shows_live_data_until_stop(self):
        tool = self.start()
        self.assertEqual(tool.cards(), ["[0] SIM-DIO-A(00C5)", "[1] SIM-DIO-B(002F)",
                                        "[2] SIM-DIO-C(10F3A)"])
        self.assertEqual(tool.readout(), ["", "", ""])
        tool.press("Go")
        wait_for("detecting", lambda: tool.status() == "Detecting COS IRQs...")
        first = wait_for("data", lambda: tool.readout()[0])
        wait_for("the next event", lambda: tool.readout()[0] not in ("", first))
        self.assertRegex(tool.readout()[0], r"^[0-9A-F]{2}$")
        self.assertFalse(tool.enabled("Go"))
        tool.press("Stop")
        wait_for("the end of the watch", lambda: tool.status() == "IRQ request aborted.")
        wait_for("Go enabled", lambda: tool.enabled("Go"))
        self.assertFalse(tool.enabled("Stop"))
        self.closes_promptly(tool, "after Stop")

    def test_close_without_a_watcher(self):
        self.closes_promptly(self.start(), "no watcher")

    def test_close_while_waiting_in_the_driver(self):
        tool = self.start()
        tool.press("Go")
        wait_for("detecting", lambda: tool.status() == "Detecting COS IRQs...")
        self.closes_promptly(tool, "watcher waiting in the driver")

    def test_close_with_a_driver_that_ignores_the_abort(self):
        with tempfile.TemporaryDirectory() as folder:
            log = os.path.join(folder, "calls")
            tool = self.start("deaf", log)
            self.assertEqual(tool.cards(), ["[0] DEAF(7E50)", "[1] DEAF(7E51)", "[2] DEAF(7E52)"])
            tool.press("Go")
            wait_for("detecting", lambda: tool.status() == "Detecting COS IRQs...")
            self.closes_promptly(tool, "watcher blocked in a driver that ignores the abort")
            # Every listed card is aborted, not only the selected one.
            self.assertEqual(driver_calls(log, "AbortRequest"),
                             ["AbortRequest 0", "AbortRequest 1", "AbortRequest 2"])

    def test_close_in_a_storm(self):
        # The watcher is then blocked in a main-thread call that is never served.
        tool = self.start("storm")
        tool.press("Go")
        wait_for("events", lambda: tool.readout()[0])
        self.closes_promptly(tool, "storm, watcher in a main-thread call")

    def test_stop_is_taken_in_a_storm(self):
        tool = self.start("storm")
        tool.press("Go")
        first = wait_for("events", lambda: tool.readout()[0])
        wait_for("the readout repainting", lambda: tool.readout()[0] != first)
        tool.press("Stop")
        wait_for("the end of the watch", lambda: tool.status() == "IRQ request aborted.")
        wait_for("Go enabled", lambda: tool.enabled("Go"))

    def test_stop_gives_up_a_driver_that_never_ends_its_wait(self):
        # deaf: the abort returns and is repeated within the bound; serial:
        # the abort never returns either (it waits for the card that the
        # wait holds), and the window still shows Stop's state at once, gives
        # the driver up after the bound and closes at once.
        for driver in ("deaf", "serial"):
            with self.subTest(driver), tempfile.TemporaryDirectory() as folder:
                log = os.path.join(folder, "calls")
                tool = self.start(driver, log)
                tool.press("Go")
                wait_for("detecting", lambda: tool.status() == "Detecting COS IRQs...")
                tool.press("Stop")
                wait_for("Stop's state", lambda: tool.status() == "Aborting IRQ request...",
                         bound=REPAINT_BOUND * 4)
                wait_for("Stop's bound", lambda: tool.status()
                         == "Error: the driver did not end the IRQ request.")
                wait_for("Go enabled", lambda: tool.enabled("Go"))
                self.assertFalse(tool.enabled("Stop"))
                aborts = driver_calls(log, "AbortRequest")
                if driver == "deaf":
                    self.assertGreater(len(aborts), 2)  # repeated within the bound
                else:
                    self.assertEqual(len(aborts), 1)  # the one still in the driver
                self.assertEqual(set(aborts), {"AbortRequest 0"})
                seconds = tool.close()
                print(f"exit after close, watcher given up ({driver}): {seconds * 1000:.0f} ms")
                self.assertLess(seconds, 1.0)
                self.assertEqual(tool.process.returncode, 0)

    def test_the_window_answers_while_stop_waits_for_the_driver(self):
        # A driver that never ends its wait holds Stop for its 5 s bound.
        # Meanwhile the window shows Stop's state at once, on the screen and
        # to screen readers, and a click on the greyed Go is discarded: it
        # never starts a second watch once the wait is over.
        with tempfile.TemporaryDirectory() as folder:
            log = os.path.join(folder, "calls")
            tool = self.watching_on_the_deaf_driver(log)
            screen = Screen()
            self.addCleanup(screen.close)
            line = tool.box(pyatspi.ROLE_STATUS_BAR)
            stop = tool.box(pyatspi.ROLE_PUSH_BUTTON, "Stop")
            go = tool.box(pyatspi.ROLE_PUSH_BUTTON, "Go")
            detecting = screen.grab(line)
            clicked = time.monotonic()
            click_at(stop)
            wait_for("the status line repainted", lambda: screen.grab(line) != detecting)
            shown = time.monotonic() - clicked
            print(f"status line repainted {shown * 1000:.0f} ms after the click on Stop, the "
                  "driver holding its wait")
            self.assertLess(shown, REPAINT_BOUND)
            # Only while the driver holds the wait does the line say so.
            self.assertEqual(tool.status(), "Aborting IRQ request...")
            self.assertFalse(tool.enabled("Stop"))
            click_at(go)
            self.assertEqual(tool.status(), "Aborting IRQ request...")  # still waiting
            wait_for("Stop's bound", lambda: tool.status()
                     == "Error: the driver did not end the IRQ request.")
            wait_for("Go enabled", lambda: tool.enabled("Go"))
            time.sleep(0.5)  # a click held back would act now
            self.assertEqual(tool.status(), "Error: the driver did not end the IRQ request.")
            self.assertEqual(len(driver_calls(log, "SetCOSScheme")), 1)
            self.assertFalse(tool.enabled("Stop"))
            self.closes_promptly(tool, "after Stop gave the driver up")

    def test_an_absurd_card_count_still_opens_the_window(self):
        tool = self.start("many")
        print(f"window shown {tool.shown_after * 1000:.0f} ms after start, "
              "driver reporting 2147483647 cards")
        cards = tool.cards()
        self.assertEqual(len(cards), 256)
        self.assertEqual(cards[255], "[255] MANY(7F4F)")
        self.assertEqual(tool.status(),
                         "The driver reports 2147483647 cards; the first 256 are listed.")
        self.closes_promptly(tool, "256 cards listed")

    def test_a_scenario_that_is_not_a_regular_file_is_refused_at_once(self):
        with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryFile() as errors:
            fifo = os.path.join(folder, "f.sim")
            os.mkfifo(fifo)
            tool = self.start(scenario=fifo, stderr=errors)
            self.assertEqual(tool.cards(), [])
            self.closes_promptly(tool, "FIFO scenario")
            errors.seek(0)
            self.assertIn(f"{fifo}: not a regular file; running with no cards",
                          errors.read().decode())

    def test_ending_signals_close_as_the_window_does(self):
        # The serial driver's abort of card 0 never returns (its wait holds
        # the card): the program ends all the same, the later aborts never
        # made.
        for name, driver in (("SIGTERM", "deaf"), ("SIGINT", "deaf"), ("SIGHUP", "deaf"),
                             ("SIGTERM", "serial")):
            with self.subTest(f"{name}, {driver}"), tempfile.TemporaryDirectory() as folder:
                log = os.path.join(folder, "calls")
                tool = self.start(driver, log)
                tool.press("Go")
                wait_for("detecting", lambda: tool.status() == "Detecting COS IRQs...")
                tool.process.send_signal(getattr(signal, name))
                seconds = tool.exits_within(EXIT_BOUND)
                print(f"exit after {name} ({driver}): {seconds * 1000:.0f} ms")
                self.assertEqual(tool.process.returncode, 0)
                self.assertEqual(driver_calls(log, "AbortRequest"),
                                 ["AbortRequest 0", "AbortRequest 1", "AbortRequest 2"]
                                 if driver == "deaf" else ["AbortRequest 0"])


    def test_screen_readers_find_a_window_and_its_panels(self):
        tool = self.start()
        self.assertEqual(tool.window.getRole(), pyatspi.ROLE_FRAME)
        self.assertEqual(tool.window.name, "MainForm")
        windows = pyatspi.findAllDescendants(
            tool.window, lambda a: a.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW))
        self.assertEqual(windows, [])
        # Panel1, Panel2 and the two radio groups.
        self.assertEqual(len(tool._find(pyatspi.ROLE_PANEL)), 4)
        self.closes_promptly(tool, "screen reader")

    def test_the_window_has_the_programs_icon(self):
        tool = self.start()
        icon = subprocess.run(["xprop", "-name", "MainForm", "_NET_WM_ICON"],
                              capture_output=True, text=True, timeout=BOUND).stdout
        for size in ("16 x 16", "32 x 32", "64 x 64"):
            self.assertTrue(f"Icon ({size})" in icon, f"no {size} icon")
        self.closes_promptly(tool, "icon")

    def test_the_status_line_reads_whole(self):
        # The longest message, from a card whose first wait fails with code 1,
        # is longer than the line: on the screen, the line's tool tip shows it
        # whole when the mouse rests on it.
        tool = self.start(scenario=self.scenario('card "PENDING" fail-first-wait 1\n'))
        tool.press("Go")
        message = "Error: this card already has a pending IRQ request. IRQ request aborted."
        wait_for("the longest message", lambda: tool.status() == message)
        x, y, width, height = tool.box(pyatspi.ROLE_STATUS_BAR)
        subprocess.run(["xdotool", "mousemove", str(x + width // 3), str(y + height // 2)],
                       check=True, timeout=BOUND)
        wait_for("the whole message in the line's tool tip",
                 lambda: message in tool.tool_tips())
        self.closes_promptly(tool, "the longest message")

    def test_the_event_log_holds_every_event_shown(self):
        with tempfile.TemporaryDirectory() as folder:
            scenario = self.scenario('card "STORM" storm\n')
            log = os.path.join(folder, "events.csv")
            stats = os.path.join(folder, "stats")
            tool = self.start(scenario=scenario, args=["--log", log],
                              env={"VELDRAN_SIM_STATS": stats})
            for _ in range(2):  # two watches, one log
                tool.press("Go")
                wait_for("events", lambda: tool.readout()[0])
                tool.press("Stop")
                wait_for("the end of the watch", lambda: tool.status() == "IRQ request aborted.")
                wait_for("Go enabled", lambda: tool.enabled("Go"))
            self.closes_promptly(tool, "two logged watches")
            # One table of events, its watches told apart, as pandas reads it.
            frame = pandas.read_csv(log)
            with open(stats, encoding="ascii") as file:
                delivered = int(file.readline().split()[5])
            self.assertEqual(len(frame), delivered)
            self.assertEqual(sorted(set(frame["watch"])), [1, 2])
            for column in ("watch", "event", "ppi0_A", "ppi0_A_rise", "ppi0_A_fall", "same"):
                self.assertEqual(str(frame[column].dtype), "int64", column)
            for _, events in frame.groupby("watch"):
                self.assertEqual(list(events["event"]), list(range(1, len(events) + 1)))
            # Each watch's end and summary beside it.
            with open(log + ".summary.jsonl", encoding="utf-8") as file:
                records = [json.loads(line) for line in file]
            self.assertEqual([(r["type"], r["watch"]) for r in records],
                             [("end", 1), ("summary", 1), ("end", 2), ("summary", 2)])
            for end, summary in zip(records[0::2], records[1::2]):
                self.assertEqual(end["message"], "IRQ request aborted.")
                self.assertEqual(summary["reason"], "stop")
                self.assertEqual(summary["card_line"], "[0] STORM(0000)")
                self.assertRegex(summary["began"], r"^\d{4}-\d\d-\d\dT[\d:.]+Z$")
                self.assertEqual((summary["card"], summary["scheme"], summary["ppis"]),
                                 (0, "TAVO", 1))
                self.assertEqual(summary["events"],
                                 len(frame[frame["watch"] == summary["watch"]]))

    def test_the_log_ends_whole_however_the_program_ends(self):
        # Closed during a storm, the watch's end report is no longer served:
        # the log still ends with a line of its own. Killed, the log holds
        # what was shown until a moment before, in whole lines.
        for ending in ("close", "SIGTERM", "SIGKILL"):
            with self.subTest(ending), tempfile.TemporaryDirectory() as folder:
                log = os.path.join(folder, "events.csv")
                tool = self.start(scenario=self.scenario('card "STORM" storm\n'),
                                  args=["--log", log])
                tool.press("Go")
                wait_for("events", lambda: tool.readout()[0])
                time.sleep(0.6)  # more than a flush interval
                if ending == "close":
                    self.closes_promptly(tool, "a logged storm")
                else:
                    tool.process.send_signal(getattr(signal, ending))
                    tool.exits_within(EXIT_BOUND)
                with open(log, "rb") as file:
                    text = file.read()
                self.assertTrue(text.endswith(b"\n"))
                rows = list(csv.DictReader(io.StringIO(text.decode())))
                self.assertGreater(len(rows), 100)
                self.assertEqual({None} & {key for row in rows for key in row}, set())
                if ending != "SIGKILL":
                    with open(log + ".summary.jsonl", encoding="utf-8") as file:
                        end, summary = [json.loads(line) for line in file]
                    self.assertIn(end["message"], ("IRQ request aborted.",
                                                   "The window was closed during the watch."))
                    self.assertIn(summary["reason"], ("stop", "driver", "window-closed"))
                    self.assertEqual(summary["events"], len(rows))

    def test_a_cards_name_stays_in_its_field(self):
        # A card's name is text from outside: in each form of the log it
        # stays inside its own field or comment, as each format's readers
        # take it, and changes nothing of the file's structure.
        # Its words that begin with a byte from 0x80 on would end GTKWave's
        # reading of a VCD, unescaped.
        name = '$end $var wire 8 ~ fake [7:0] $end "q", \\ x$endy $comment \u00dcber-DIO \u00e9'
        quoted = "".join(f"\\x{byte:02X}" if byte >= 0x80 else chr(byte) for byte in
                         name.replace("\\", "\\\\").replace('"', '\\"').encode("utf-8"))
        line = f"[0] {name}(0000)"

        def json_module(text):
            records = [json.loads(line) for line in text.splitlines()]
            return [records[1]["card_line"], records[0]["message"]]

        def with_jq(text):
            return subprocess.run(["jq", "-r", "if .type == \"summary\" then .card_line "
                                   "else .message end"], input=text,
                                  capture_output=True, text=True, check=True,
                                  timeout=BOUND).stdout.splitlines()[::-1]

        def vcd_signals(text):
            return sorted(read_vcd(text)[0].values())

        def gtkwave_signals(text):
            return sorted(read_vcd(through_gtkwave(text, BOUND))[0].values())

        def sigrok_channels(text):
            return through_sigrok(text, BOUND)[0]

        port = [f"ppi0_A{bit}" for bit in range(8)]
        scoped = sorted([f"card0.ppi0_A.{name}" for name in port] + ["card0.event", "card0.same"])

        # (reader, log file, what the reader must see)
        cases = (
            ("Python's json module", "events.csv.summary.jsonl", json_module,
             lambda texts: texts == [line, "IRQ request aborted."]),
            ("jq", "events.csv.summary.jsonl", with_jq,
             lambda texts: texts == [line, "IRQ request aborted."]),
            ("the tests' VCD reader", "events.vcd", vcd_signals,
             lambda signals: signals == scoped),
            ("GTKWave's vcd2fst", "events.vcd", gtkwave_signals,
             lambda signals: signals == scoped),
            ("sigrok-cli", "events.vcd", sigrok_channels,
             lambda channels: channels == port + ["event", "same"]),
            ("GTKWave's window", "events.vcd", lambda text: gtkwave_window_signals(text, BOUND),
             lambda count: count == len(port) + 2),
        )
        scenario = self.scenario(f'card "{quoted}"\n')
        logs = {}
        for file in ("events.csv", "events.vcd"):
            folder = tempfile.mkdtemp()
            self.addCleanup(shutil.rmtree, folder)
            logs[file] = os.path.join(folder, file)
            logs[file + ".summary.jsonl"] = logs[file] + ".summary.jsonl"
            tool = self.start(scenario=scenario, args=["--log", logs[file]])
            self.assertEqual(tool.cards(), [line])
            tool.press("Go")
            wait_for("detecting", lambda: tool.status() == "Detecting COS IRQs...")
            tool.press("Stop")
            wait_for("the end of the watch", lambda: tool.status() == "IRQ request aborted.")
            self.closes_promptly(tool, f"a hostile card name, {file}")
        for reader, file, read, holds in cases:
            with self.subTest(reader):
                with open(logs[file], encoding="utf-8") as log:
                    text = log.read()
                seen = read(text)
                self.assertTrue(holds(seen), seen)
        # The VCD's comments keep the name, its "$" escaped as "\x24", its
        # "\" as "\\" and each byte from 0x80 on as "\xHH", the scenario's
        # own escapes: the file is ASCII.
        with open(logs["events.vcd"], "rb") as log:
            vcd = log.read()
        self.assertTrue(vcd.isascii())
        escaped = quoted.replace('\\"', '"').replace("$", "\\x24")
        self.assertIn(f"[0] {escaped}(0000) $end", vcd.decode("ascii"))
        # GTKWave's save file beside it, for that file.
        with open(logs["events.vcd"][:-len(".vcd")] + ".gtkw", encoding="utf-8") as save:
            self.assertIn(f'[dumpfile] "{logs["events.vcd"]}"\n', save.read())

    def test_a_file_size_limit_is_a_failed_write(self):
        # ulimit -f below what the log grows to: the write fails (EFBIG) as on
        # a full disk, instead of the limit's signal ending the program.
        limit = 16384
        with tempfile.TemporaryDirectory() as folder:
            log = os.path.join(folder, "events.csv")
            tool = self.start(scenario=self.scenario('card "STORM" storm\n'), args=["--log", log],
                              preexec_fn=lambda: resource.setrlimit(
                                  resource.RLIMIT_FSIZE,
                                  (limit, resource.getrlimit(resource.RLIMIT_FSIZE)[1])))
            tool.press("Go")
            failed = "Detecting COS IRQs... (log: File too large)"
            wait_for("the failed write noted", lambda: tool.status() == failed)
            shown = tool.readout()[0]
            wait_for("the watch going on", lambda: tool.readout()[0] != shown)
            self.assertEqual(tool.status(), failed)  # noted once
            tool.press("Stop")
            wait_for("the end of the watch", lambda: tool.status() == "IRQ request aborted.")
            self.closes_promptly(tool, "a log past the file size limit")
            with open(log, "rb") as file:
                text = file.read()
            self.assertLessEqual(len(text), limit)
            self.assertTrue(text.endswith(b"\n"))
            rows = list(csv.DictReader(io.StringIO(text.decode())))
            self.assertGreater(len(rows), 10)
            self.assertTrue(all(len(row) == len(rows[0]) and None not in row for row in rows))

    def test_a_broken_pipe_does_not_end_the_program(self):
        tool = self.start()
        with open(f"/proc/{tool.process.pid}/status", encoding="ascii") as status:
            ignored = next(int(line.split()[1], 16) for line in status
                           if line.startswith("SigIgn:"))
        self.assertTrue(ignored & (1 << (signal.SIGPIPE - 1)))
        self.closes_promptly(tool, "SIGPIPE ignored")

    def test_the_watch_view_shows_a_pulse_the_readout_cannot(self):
        # Pulses shorter than the interrupt's service: the readout stays 00,
        # the view counts every event, none with a visible change, and shows
        # each bit as never changed.
        tool = self.start(scenario=self.scenario('card "PULSE" generator 20 pattern pulse\n'))
        tool.press("Go")
        wait_for("the window manager's MainForm", lambda: subprocess.run(
            ["xdotool", "search", "--name", "^MainForm$", "windowactivate", "--sync", "key",
             "ctrl+shift+v"]).returncode == 0)
        wait_for("the watch view", tool.view)
        texts = wait_for("five events", lambda: (lambda t: int(t["Events"]) >= 5 and t)(
            tool.view_texts()))
        self.assertEqual(texts["Watch"], "Watching card 0, TAVO, 1 PPI")
        for bit in range(8):
            self.assertEqual(texts[f"PPI 0 port A bit {bit}"], "clear, never changed")
        self.assertEqual(tool.readout(), ["00", "", ""])
        tool.press("Stop")
        wait_for("the end in the view",
                 lambda: tool.view_texts()["Watch"] == "IRQ request aborted.")
        texts = tool.view_texts()
        events = int(texts["Events"])
        self.assertEqual(texts["Events with no visible change"],
                         f"{events - 1} ({100 * (events - 1) / events:.1f} %)")
        self.assertRegex(texts["Time between events: median"], r"^\d+ µs$")
        self.closes_promptly(tool, "watch view open")

    def test_the_watch_views_timeline_scrolled_is_the_timeline_drawn_anew(self):
        # The timeline moves by scrolling what the X server shows and drawing
        # only the new columns; Pause draws it all anew from the same events.
        tool = self.start(scenario=self.scenario('card "COUNT" generator 300 pattern counter\n'),
                          args=["--view"])
        view = wait_for("the watch view", tool.view)
        tool.press("Go")
        wait_for("a second of events", lambda: int(tool.view_texts()["Events"]) >= 300)
        tool.press("Stop")
        wait_for("the end in the view",
                 lambda: tool.view_texts()["Watch"] == "IRQ request aborted.")
        (timeline,) = pyatspi.findAllDescendants(view, lambda a: a.name == "Timeline")
        extents = timeline.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        box = extents.x, extents.y, extents.width, extents.height
        screen = Screen()
        self.addCleanup(screen.close)
        time.sleep(0.3)  # the last frame
        scrolled = screen.grab(box)
        self.assertGreater(len(set(scrolled)), 3)
        (pause,) = pyatspi.findAllDescendants(view, lambda a: a.name == "Pause")  # a toggle
        pause.queryAction().doAction(0)
        wait_for("the timeline paused", lambda: timeline.description.endswith(", paused"))
        time.sleep(0.3)
        drawn = screen.grab(box)
        self.assertTrue(drawn == scrolled, f"{sum(a != b for a, b in zip(drawn, scrolled))} of "
                        f"{len(drawn)} bytes differ")
        self.closes_promptly(tool, "watch view paused")

    def test_the_watch_view_opens_at_start_and_leaves_the_window_as_it_was(self):
        tool = self.start(args=["--view"])
        view = wait_for("the watch view", tool.view)
        self.assertEqual(tool.view_texts()["Watch"],
                         "No watch yet: press Go in the main window.")
        self.assertEqual(view.getRole(), pyatspi.ROLE_FRAME)
        # The main window: the same panels and readout lines, no new control.
        self.assertEqual(len(tool._find(pyatspi.ROLE_PANEL)), 4)
        self.assertEqual(tool.readout(), ["", "", ""])
        self.assertEqual(sorted(b.name for b in tool._find(pyatspi.ROLE_PUSH_BUTTON)),
                         ["Go", "Stop"])
        # Closing the main window ends the program, the view open or not.
        self.closes_promptly(tool, "--view")

    def test_the_keyboard_as_windows_users_use_it(self):
        # Return presses the focused Go or Stop; Tab then reaches the readout
        # lines, which tell where the watch view is, and whose menu opens
        # from the context-menu key and Shift+F10, one menu a press.
        tool = self.start()
        tool.focus("Go")
        tool.type_keys("Return")
        wait_for("the watch", lambda: tool.status() == "Detecting COS IRQs...")
        tool.type_keys("Return")  # on Stop, which Go gave the focus
        wait_for("the watch's end", lambda: tool.status() == "IRQ request aborted.")
        (line, *_) = [child for child in tool.window if child.getRole() == pyatspi.ROLE_LABEL]
        extents = line.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", str(extents.x + extents.width // 2),
                        str(extents.y + extents.height // 2)], check=True, timeout=BOUND)
        wait_for("the readout line's tool tip", lambda: tool.tool_tips() == [
            "Every event in the watch view: Ctrl+Shift+V, or this line's context menu"])
        subprocess.run(["xdotool", "mousemove", "0", "0"], check=True, timeout=BOUND)
        wait_for("the tool tip gone", lambda: tool.popups() == 0)
        tool.type_keys("Tab")  # from Go, past the disabled Stop
        wait_for("the focus on the first readout line",
                 lambda: line.getState().contains(pyatspi.STATE_FOCUSED))
        for keys in (["Menu"], ["shift+F10"]):
            with self.subTest(keys):
                tool.type_keys(*keys)
                wait_for("the readout line's menu", lambda: tool.popups() == 1)
                tool.type_keys("Escape")
                wait_for("the menu closed", lambda: tool.popups() == 0)
                time.sleep(0.5)  # a second menu for the same press would show by now
                self.assertEqual(tool.popups(), 0)
        # Its one item opens the view.
        tool.type_keys("Menu", "Down", "Return")
        wait_for("the watch view", tool.view)
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=BOUND)
        wait_for("the watch view closed", lambda: tool.view() is None)
        self.closes_promptly(tool, "keys")

    def test_a_log_that_cannot_be_opened_leaves_the_watch_unlogged(self):
        tool = self.start(args=["--log", "/nonexistent/folder/events.csv"])
        tool.press("Go")
        wait_for("the status", lambda: tool.status().startswith("Detecting COS IRQs... (no log: "
                                                                 "cannot open /nonexistent/"))
        wait_for("data all the same", lambda: tool.readout()[0])
        self.closes_promptly(tool, "unlogged watch")

    def test_a_log_is_named_byte_for_byte(self):
        # A name that is not valid UTF-8 (Latin-1 here) names the files
        # written: the log, its summaries, and the waveform's save file.
        for name in (b"\xe9v\xe9nements.csv", b"\xe9v\xe9nements.vcd"):
            with self.subTest(name.decode("latin-1")), tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder.encode(), name)
                tool = self.start(args=["--log", path])
                tool.press("Go")
                wait_for("data", lambda: tool.readout()[0])
                tool.press("Stop")
                wait_for("the end of the watch", lambda: tool.status() == "IRQ request aborted.")
                self.closes_promptly(tool, "a log named by bytes")
                beside = (name + b".summary.jsonl" if name.endswith(b".csv")
                          else name[:-len(b".vcd")] + b".gtkw")
                self.assertEqual(sorted(os.listdir(folder.encode())), sorted([name, beside]))


class StartTest(unittest.TestCase):
    def test_command_line_data(self):
        version = r"^cos-tester \d+\.\d+\.\d+\n$"
        for args, status, out, err in ((["--help"], 0, r"^Usage: cos-tester \[options\]", r"^$"),
                                       (["-h"], 0, r"--version", r"^$"),
                                       (["--help"], 0, r"ending in\s+\.vcd gets the waveform",
                                        r"^$"),
                                       (["--version"], 0, version, r"^$"),
                                       (["--bogus"], 2, r"^$",
                                        r"^cos-tester: Unknown option 'bogus'\. See cos-tester "
                                        r"--help\.\n$"),
                                       (["extra"], 2, r"^$",
                                        r"^cos-tester: unexpected argument 'extra'\. See "
                                        r"cos-tester --help\.\n$"),
                                       (["--log", ""], 2, r"^$",
                                        r"^cos-tester: --log needs a file name\. See "
                                        r"cos-tester --help\.\n$"),
                                       (["--log", "a.csv", "--log", "b.csv"], 2, r"^$",
                                        r"^cos-tester: --log given twice\. See cos-tester "
                                        r"--help\.\n$"),
                                       (["--log=a.csv", "--log-append", "--log-append"], 2,
                                        r"^$", r"^cos-tester: --log-append given twice\. See "
                                        r"cos-tester --help\.\n$"),
                                       (["--log-append"], 2, r"^$",
                                        r"^cos-tester: --log-append goes with --log\. See "
                                        r"cos-tester --help\.\n$")):
            with self.subTest(args=args):
                env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
                if status == 0:  # answered before any display is needed
                    env.pop("DISPLAY", None)
                    env.pop("QT_QPA_PLATFORM")
                result = subprocess.run([PROGRAM, *args], env=env, capture_output=True,
                                        text=True, timeout=BOUND)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertRegex(result.stdout, out)
                self.assertRegex(result.stderr, err)

    def test_the_drivers_files_never_take_the_standard_streams(self):
        # The driver opens its device while it is loaded, before main: with
        # standard output closed, the help must not be written into it.
        folder = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", folder]))
        device = os.path.join(folder, "device")
        env = dict(os.environ, TEST_DRIVER_DEVICE=device,
                   LD_LIBRARY_PATH=os.path.join(DRIVERS, "opens"))
        result = subprocess.run([PROGRAM, "--help"], env=env, capture_output=True,
                                preexec_fn=lambda: os.close(1), timeout=BOUND)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(device, "rb") as written:
            self.assertEqual(written.read(), b"")

    def test_a_broken_platform_is_not_called_no_display(self):
        env = dict(os.environ, QT_QPA_PLATFORM="no-such-platform")
        result = subprocess.run([PROGRAM], env=env, capture_output=True, text=True,
                                timeout=BOUND)
        self.assertNotEqual(result.returncode, 0)
        self.assertNotIn("no display", result.stderr)
        self.assertIn('Could not find the Qt platform plugin "no-such-platform"', result.stderr)

    def test_no_display(self):
        env = {key: value for key, value in os.environ.items()
               if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        result = subprocess.run([PROGRAM], env=env, capture_output=True, text=True,
                                timeout=BOUND)
        self.assertEqual(result.returncode, 1, result.stderr)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn("no display", lines[0])
        self.assertIn("QT_QPA_PLATFORM=offscreen", lines[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
