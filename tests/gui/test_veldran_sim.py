"""veldran-sim against the real cos-tester in an X session: the readout and
status line read over AT-SPI, the control socket's safety rules checked from
outside as another program (or user) would meet them."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from test_cos_tester import PROGRAM, BOUND, ToolTestCase, wait_for

VELDRAN_SIM = os.environ["VELDRAN_SIM_TOOL"]
SCENARIOS = os.environ["COS_SCENARIOS"]
LIBVELDRAN = os.environ["COS_LIBVELDRAN"]
BUILD = os.environ["COS_BUILD"]


def socket_path(pid, runtime=None):
    return os.path.join(runtime or os.environ["XDG_RUNTIME_DIR"], f"veldran-sim-{pid}.sock")


def control(*args, runtime=None):
    env = dict(os.environ)
    if runtime:
        env["XDG_RUNTIME_DIR"] = runtime
    return subprocess.run([VELDRAN_SIM, *args], env=env, capture_output=True, text=True,
                          timeout=BOUND)


def raw_request(path, payload):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as peer:
        peer.settimeout(BOUND)
        peer.connect(path)
        peer.sendall(payload)
        peer.shutdown(socket.SHUT_WR)
        reply = b""
        while chunk := peer.recv(4096):
            reply += chunk
        return reply


class VeldranSimTest(ToolTestCase):
    def detecting(self, scenario='card "E2E" id 0x42\n'):
        tool = self.start(scenario=self.scenario(scenario))
        tool.press("Go")
        wait_for("detecting", lambda: tool.status() == "Detecting COS IRQs...")
        pid = str(tool.process.pid)
        wait_for("the pending wait in the list",
                 lambda: "wait pending" in control("--pid", pid, "list").stdout)
        return tool, pid

    def test_set_changes_the_readout(self):
        tool, pid = self.detecting()
        listed = control("--pid", pid, "list")
        self.assertEqual(listed.returncode, 0)
        self.assertIn('card 0 "E2E" id 0x0042 scheme 0x10040101 wait pending', listed.stdout)
        done = control("--pid", pid, "set", "0", "0", "A", "0x55")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        wait_for("the new input in the readout", lambda: tool.readout()[0] == "55")
        self.assertIn("  PPI 0  A 55  B 00  C 00", control("--pid", pid, "list").stdout)

    def test_pulse_is_seen_and_restored(self):
        tool, pid = self.detecting()
        self.assertEqual(control("--pid", pid, "pulse", "0", "0", "A", "0x0F", "300").returncode, 0)
        wait_for("the restored input", lambda: tool.readout()[0] == "00")
        self.assertIn("  PPI 0  A 00", control("--pid", pid, "list").stdout)

    def test_fail_gives_the_status_message(self):
        tool, pid = self.detecting()
        self.assertEqual(control("--pid", pid, "fail", "0", "31").returncode, 0)
        wait_for("the driver's error", lambda: tool.status()
                 == "Error 31 occurred in the driver. IRQ request aborted.")

    def test_refused_by_the_driver_exits_1(self):
        _, pid = self.detecting()
        refused = control("--pid", pid, "set", "7", "0", "A", "1")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("no such card", refused.stderr)

    def test_several_programs_are_listed_by_name(self):
        tool, pid = self.detecting()
        watch = subprocess.Popen([os.environ["COS_WATCH"], "--quiet"],
                                 env=dict(os.environ, VELDRAN_SIM=self.scenario('card "W"\n')),
                                 stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (watch.kill(), watch.wait()))
        wait_for("cos-watch's control socket", lambda: os.path.exists(socket_path(watch.pid)))
        result = control("list")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, "")
        lines = result.stderr.splitlines()
        self.assertIn("pick one with --pid N", lines[0])
        self.assertEqual(sorted(line.split() for line in lines[1:]),
                         sorted([[pid, "cos-tester"], [str(watch.pid), "cos-watch"]]))
        tool.kill()

    def test_malformed_requests_get_an_error_and_serving_goes_on(self):
        tool, pid = self.detecting()
        path = socket_path(pid)
        self.assertEqual(oct(os.stat(path).st_mode & 0o777), "0o600")
        self.assertTrue(raw_request(path, b"explode everything\n").startswith(b"error 87 "))
        self.assertEqual(raw_request(path, b"x" * 5000), b"error 87 request too long\n")
        self.assertTrue(raw_request(path, b"\xff\xfe\x00\n").startswith(b"error 87 "))
        # A client that connects and never speaks holds up nothing.
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as silent:
            silent.connect(path)
            self.assertEqual(control("--pid", pid, "set", "0", "0", "B", "0x21").returncode, 0)
            wait_for("the readout", lambda: tool.readout()[0] == "00")
            self.assertEqual(control("--pid", pid, "list").returncode, 0)

    def test_another_users_client_is_refused(self):
        # The tool runs as an unprivileged user; the client runs as root, whom
        # the socket's mode does not stop: the driver's peer check does. The
        # program and its library are copied where that user can read them,
        # wherever the checkout lies.
        runtime = self.private_folder(65534)
        programs = self.private_folder(65534, mode=0o755)
        program = os.path.join(programs, "app", "cos-tester")
        library = os.path.join(programs, os.path.relpath(LIBVELDRAN, BUILD))
        os.makedirs(os.path.dirname(program))
        os.makedirs(os.path.dirname(library))
        shutil.copy(PROGRAM, program)
        shutil.copy(LIBVELDRAN, library)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen",
                   HOME=runtime)
        env.pop("DISPLAY", None)
        # So is ThreadSanitizer's suppressions file, which that user must read
        # before the program starts.
        options = env.get("TSAN_OPTIONS", "").split()
        for i, option in enumerate(options):
            if option.startswith("suppressions="):
                copy = os.path.join(programs, "tsan.supp")
                shutil.copy(option.split("=", 1)[1], copy)
                options[i] = "suppressions=" + copy
        env["TSAN_OPTIONS"] = " ".join(options)
        tool = subprocess.Popen(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                 program], env=env, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (tool.kill(), tool.wait()))
        path = socket_path(tool.pid, runtime)
        wait_for("the tool's control socket", lambda: os.path.exists(path))
        self.assertEqual(os.stat(path).st_uid, 65534)
        self.assertEqual(raw_request(path, b"list\n"),
                         b"error 13 refused: the client runs as another user\n")

    def private_folder(self, uid=0, mode=0o700):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        os.chown(folder, uid, uid)
        os.chmod(folder, mode)
        return folder

    def test_the_client_trusts_no_folder_of_another_user(self):
        for uid, mode, state in ((0, 0o777, "open to all"), (0, 0o750, "open to the group"),
                                 (65534, 0o700, "another user's")):
            with self.subTest(state):
                runtime = self.private_folder(uid, mode)
                # Whoever made it listens there, under a live process's number.
                listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.addCleanup(listener.close)
                listener.bind(socket_path(os.getpid(), runtime))
                listener.listen(8)
                listener.setblocking(False)
                result = control("--pid", str(os.getpid()), "set", "0", "0", "A", "1",
                                 runtime=runtime)
                self.assertEqual(result.returncode, 1)
                self.assertIn("is not a private directory of this user", result.stderr)
                with self.assertRaises(BlockingIOError):
                    listener.accept()  # nothing was even connected

    def hostile_server(self, runtime, uid, reply):
        """A server at the socket of a live process's number in runtime, run
        as uid; it writes what it receives to a file and answers reply."""
        folder = self.private_folder(uid)
        received = os.path.join(folder, "received")
        path = os.path.join(folder, "server.sock")
        code = ("import socket, sys\n"
                "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
                f"s.bind({path!r}); s.listen(8)\n"
                "print('ready', flush=True)\n"
                "while True:\n"
                "    c, _ = s.accept()\n"
                "    c.settimeout(1)\n"
                "    try:\n"
                # A client that refuses may have closed already: what it
                # sent before is still read.
                f"        c.sendall({reply!r})\n"
                "    except OSError:\n"
                "        pass\n"
                "    try:\n"
                "        data = c.recv(4096)\n"
                "    except OSError:\n"
                "        data = b''\n"
                f"    open({received!r}, 'ab').write(data)\n"
                "    c.close()\n")
        server = subprocess.Popen(["setpriv", f"--reuid={uid}", f"--regid={uid}",
                                   "--clear-groups", "/usr/bin/python3", "-c", code],
                                  stdout=subprocess.PIPE)
        self.addCleanup(lambda: (server.kill(), server.wait(), server.stdout.close()))
        self.assertEqual(server.stdout.readline(), b"ready\n")
        os.rename(path, socket_path(server.pid, runtime))
        return server.pid, received

    def test_the_client_trusts_no_server_of_another_user(self):
        runtime = self.private_folder()
        pid, received = self.hostile_server(runtime, 65534, b"ok\n\x1b]0;owned\x07\n")
        result = control("--pid", str(pid), "list", runtime=runtime)
        self.assertEqual(result.returncode, 1)
        self.assertIn("served by another user", result.stderr)
        self.assertNotIn("\x1b", result.stdout + result.stderr)
        self.assertFalse(os.path.exists(received) and os.path.getsize(received) > 0)

    def test_no_raw_control_bytes_reach_the_terminal(self):
        runtime = self.private_folder()
        pid, _ = self.hostile_server(runtime, 0, b"ok\n\x1b]0;owned\x07 \x9b2J\n")
        result = subprocess.run([VELDRAN_SIM, "--pid", str(pid), "list"],
                                env=dict(os.environ, XDG_RUNTIME_DIR=runtime),
                                capture_output=True, timeout=BOUND)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"\\x1B]0;owned\\x07 \\x9B2J\n")

    def test_a_stopped_program_gets_no_reply_within_the_deadline(self):
        tool, pid = self.detecting()
        os.kill(tool.process.pid, signal.SIGSTOP)
        self.addCleanup(os.kill, tool.process.pid, signal.SIGCONT)
        # Fill its listen backlog, as earlier timed-out calls would.
        peers = []
        for _ in range(32):
            peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            peer.setblocking(False)
            self.addCleanup(peer.close)
            try:
                peer.connect(socket_path(pid))
            except BlockingIOError:
                break
            peers.append(peer)
        start = time.monotonic()
        result = control("--pid", pid, "list")
        took = time.monotonic() - start
        print(f"veldran-sim against a stopped program: {took:.1f} s")
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"no reply from cos-tester {pid}", result.stderr)
        self.assertLess(took, BOUND)

    def test_no_cos_tester_with_that_pid(self):
        dead = subprocess.Popen(["true"])
        dead.wait()
        result = control("--pid", str(dead.pid), "list")
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"no cos-tester or cos-watch with PID {dead.pid}", result.stderr)

    def test_stale_sockets_are_removed_and_signals_remove_the_own(self):
        dead = subprocess.Popen(["true"])
        dead.wait()
        stale = socket_path(dead.pid)
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as left:
            left.bind(stale)
        self.assertTrue(os.path.exists(stale))
        tool, pid = self.detecting()
        self.assertFalse(os.path.exists(stale))
        own = socket_path(pid)
        self.assertTrue(os.path.exists(own))
        tool.process.send_signal(signal.SIGTERM)
        tool.exits_within(BOUND)
        self.assertEqual(tool.process.returncode, 0)
        self.assertFalse(os.path.exists(own))

    def test_a_flood_of_clients_holds_at_most_the_limit_open(self):
        tool, pid = self.detecting()

        def sockets():
            folder = f"/proc/{pid}/fd"
            return sum(1 for fd in os.listdir(folder)
                       if os.readlink(os.path.join(folder, fd)).startswith("socket:"))

        before = sockets()
        flood = []
        for _ in range(300):
            peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            peer.setblocking(False)
            try:
                peer.connect(socket_path(pid))
            except BlockingIOError:
                peer.close()
                continue
            flood.append(peer)
        time.sleep(0.5)
        held = sockets() - before
        print(f"{len(flood)} idle clients connected; the program holds {held} of them")
        self.assertLessEqual(held, 16)
        self.assertGreater(held, 0)
        for peer in flood:
            peer.close()
        wait_for("serving again", lambda: control("--pid", pid, "list").returncode == 0)

    def test_socket_is_removed_when_the_window_is_closed(self):
        for text, state in (('card "IDLE"\n', "watcher waiting in the driver"),
                            ('card "STORM" storm\n', "storm")):
            with self.subTest(state):
                tool, pid = self.detecting(text) if "IDLE" in text else (None, None)
                if tool is None:
                    tool = self.start(scenario=self.scenario(text))
                    tool.press("Go")
                    wait_for("events", lambda: tool.readout()[0])
                    pid = str(tool.process.pid)
                path = socket_path(pid)
                self.assertTrue(os.path.exists(path))
                self.closes_promptly(tool, state)
                self.assertFalse(os.path.exists(path))

    def test_shipped_scenario_shows_its_cards(self):
        tool = self.start(scenario=os.path.join(SCENARIOS, "driver-errors.sim"))
        cards = tool.cards()
        self.assertEqual(cards[0], "[0] Error 5 From QueryCardInfo")
        self.assertEqual(cards[1], "[1] SCHEME(0010)")
        self.assertEqual(cards[5], "[5] ODD(0014)")

    def test_a_refused_scenario_still_opens_the_window(self):
        with tempfile.TemporaryFile() as errors:
            path = self.scenario('card "A"\ncard "B" colour blue\n')
            tool = self.start(scenario=path, stderr=errors)
            self.assertEqual(tool.cards(), [])
            self.closes_promptly(tool, "no cards")
            errors.seek(0)
            self.assertIn(f"{path}:2: unknown word 'colour'", errors.read().decode())


def end(process):
    """Ends a process the test started, if the test has not."""
    if process.poll() is None:
        process.kill()
    if not process.stderr.closed:
        process.communicate()


def stopped(pid):
    """Whether every thread of the process has stopped."""
    def state(task):
        with open(f"/proc/{pid}/task/{task}/stat", encoding="ascii") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    return all(state(task) == "T" for task in os.listdir(f"/proc/{pid}/task"))


class AnswerTest(unittest.TestCase):
    """veldran-sim against cos-watch, which a change can end: the exit status
    says exactly whether the change was made."""

    def watch(self, *args):
        """cos-watch on a card without a generator, with a runtime folder of
        its own; its process and that folder once its wait is pending."""
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        scenario = os.path.join(folder, "test.sim")
        with open(scenario, "w", encoding="ascii") as file:
            file.write('card "W"\n')
        self.stats = os.path.join(folder, "stats")
        env = dict(os.environ, VELDRAN_SIM=scenario, VELDRAN_SIM_STATS=self.stats,
                   XDG_RUNTIME_DIR=folder)
        process = subprocess.Popen([os.environ["COS_WATCH"], "--quiet", *args], env=env,
                                   stderr=subprocess.PIPE, text=True)
        self.addCleanup(end, process)
        wait_for("the pending wait", lambda: "wait pending"
                 in control("--pid", str(process.pid), "list", runtime=folder).stdout)
        return process, folder

    @staticmethod
    def answer_last(pid):
        """The control thread runs last: all threads on one processor, the
        control thread at the lowest priority, so the thread its request
        wakes (and ends the program) runs before it, if it can."""
        processor = min(os.sched_getaffinity(0))
        found = False
        for task in os.listdir(f"/proc/{pid}/task"):
            os.sched_setaffinity(int(task), {processor})
            with open(f"/proc/{pid}/task/{task}/comm", encoding="ascii") as comm:
                if comm.read().strip() == "veldran-control":
                    os.setpriority(os.PRIO_PROCESS, int(task), 19)
                    found = True
        return found

    def test_a_request_that_ends_the_program_is_answered(self):
        rows = (("fail", ["fail", "0", "31"], [], 1, "ended by driver"),
                ("set with -n 1", ["set", "0", "0", "A", "0x55"], ["-n", "1"], 0,
                 "ended by num-events"))
        for name, request, args, status, ending in rows:
            with self.subTest(name):
                for _ in range(10):
                    watch, runtime = self.watch(*args)
                    self.assertTrue(self.answer_last(watch.pid))
                    done = control("--pid", str(watch.pid), *request, runtime=runtime)
                    self.assertEqual((done.returncode, done.stderr), (0, ""))
                    _, err = watch.communicate(timeout=BOUND)
                    self.assertEqual(watch.returncode, status, err)
                    self.assertIn(ending, err)

    def test_a_request_given_up_is_never_carried_out(self):
        for request in (["set", "0", "0", "A", "0x55"], ["fail", "0", "31"],
                        ["storm", "0", "on"]):
            with self.subTest(request[0]):
                watch, runtime = self.watch()
                pid = str(watch.pid)
                os.kill(watch.pid, signal.SIGSTOP)
                wait_for("the stop", lambda: stopped(watch.pid))
                given_up = control("--pid", pid, *request, runtime=runtime)
                os.kill(watch.pid, signal.SIGCONT)
                self.assertEqual(given_up.returncode, 1)
                self.assertIn(f"no reply from cos-watch {pid}", given_up.stderr)
                # Served again: the request left in its socket has been read
                # by the time the second list is.
                for _ in range(2):
                    listed = control("--pid", pid, "list", runtime=runtime)
                    self.assertEqual(listed.returncode, 0, listed.stderr)
                self.assertIn("wait pending", listed.stdout)
                self.assertIn("  PPI 0  A 00", listed.stdout)
                watch.send_signal(signal.SIGTERM)
                _, err = watch.communicate(timeout=BOUND)
                self.assertEqual(watch.returncode, 0, err)
                self.assertIn("ended by SIGTERM", err)
                # One wait, never served, ended by the abort. The end repeats
                # its abort until the wait has ended, so a loaded machine
                # may count more than one.
                with open(self.stats, encoding="ascii") as stats:
                    counts = stats.read().split()
                self.assertEqual(counts[:6] + counts[8:],
                                 ["card", "0", "waits", "1", "events", "0",
                                  "aborts_ended", "1"])
                self.assertEqual(counts[6], "aborts")
                self.assertGreaterEqual(int(counts[7]), 1)

    def test_a_relative_runtime_folder_is_ignored(self):
        # As if unset: the socket in /tmp/veldran-sim-UID, nothing made in
        # the current folder.
        for runtime in ("run", "./run"):
            with self.subTest(runtime):
                cwd = tempfile.mkdtemp()
                self.addCleanup(shutil.rmtree, cwd, True)
                env = dict(os.environ, XDG_RUNTIME_DIR=runtime,
                           VELDRAN_SIM=os.path.join(SCENARIOS, "default.sim"))
                watch = subprocess.Popen([os.environ["COS_WATCH"], "--quiet"], env=env, cwd=cwd,
                                         stderr=subprocess.PIPE, text=True)
                self.addCleanup(end, watch)
                shared = f"/tmp/veldran-sim-{os.geteuid()}"
                wait_for("the socket", lambda: os.path.exists(socket_path(watch.pid, shared))
                         or os.listdir(cwd))
                self.assertEqual(os.listdir(cwd), [])
                listed = subprocess.run([VELDRAN_SIM, "--pid", str(watch.pid), "list"], env=env,
                                        cwd=cwd, capture_output=True, text=True, timeout=BOUND)
                self.assertEqual(listed.returncode, 0, listed.stderr)
                watch.send_signal(signal.SIGTERM)
                _, err = watch.communicate(timeout=BOUND)
                self.assertNotIn("control socket", err)


class CommandLineTest(unittest.TestCase):
    def test_usage(self):
        self.assertEqual(control("--help").returncode, 0)
        self.assertIn("usage: veldran-sim", control("--help").stdout)
        for args in ([], ["explode"], ["set", "0", "0", "D", "1"], ["set", "0", "3", "A", "1"],
                     ["set", "0", "0", "A", "256"], ["storm", "0", "maybe"],
                     ["generator", "0", "0"], ["--pid"], ["fail", "zero", "1"],
                     ["set", "-0", "0", "A", "1"], ["set", "0", "0x-0", "A", "1"]):
            with self.subTest(args=args):
                result = control(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertRegex(result.stderr, r"^veldran-sim: .+\. See veldran-sim --help\.\n$")

    def test_no_tool_running(self):
        with tempfile.TemporaryDirectory() as empty:
            result = control("list", runtime=empty)
            self.assertEqual(result.returncode, 1)
            self.assertIn("no running cos-tester or cos-watch", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
