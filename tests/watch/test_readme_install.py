"""The README's build and install as a newcomer types them, in a fresh copy
of the source folder: the quick start's scripts/run (the program it starts
ended as a signal ends it, once it runs), then the install line of
"Installing from the build", into a home folder of the test's own; the
installed programs run from there, with their man pages, icon and
scenarios beside them. A Release build of its own: minutes, not seconds."""

import glob
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from test_readme import SOURCE, readme_block

BUILD_BOUND = float(os.environ.get("COS_BUILD_BOUND", "1500"))


def readme_line(heading, starting):
    """The line of the README's first sh block under heading that starts so,
    without its comment."""
    for line in readme_block(heading, "```sh").splitlines():
        if line.startswith(starting):
            return line.split("#")[0].strip()
    raise AssertionError(f"no {starting} under {heading}")


class ReadmeInstallTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.source = os.path.join(self.folder, "cos-tester")
        listed = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others",
                                 "--exclude-standard"], capture_output=True, check=True).stdout
        for name in filter(None, listed.decode().split("\0")):
            if os.path.isfile(os.path.join(SOURCE, name)):
                os.makedirs(os.path.dirname(os.path.join(self.source, name)), exist_ok=True)
                shutil.copy2(os.path.join(SOURCE, name), os.path.join(self.source, name))
        self.home = os.path.join(self.folder, "home")
        self.runtime = os.path.join(self.folder, "runtime")
        for folder in (self.home, self.runtime):
            os.mkdir(folder, 0o700)
        self.env = {key: value for key, value in os.environ.items()
                    if key not in ("VELDRAN_SIM", "VELDRAN_SIM_STATS", "DISPLAY")}
        self.env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime)

    def test_the_install_line_after_scripts_run(self):
        build = readme_line("## Quick start", "scripts/run")
        install = readme_line("## Installing from the build", "cmake --install")
        # Headless, as the README says: the program runs once built, and is
        # ended then as SIGTERM ends it.
        run = subprocess.Popen(["bash", "-c", build], cwd=self.source,
                               env=dict(self.env, QT_QPA_PLATFORM="offscreen"),
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               start_new_session=True)
        self.addCleanup(lambda: run.poll() is None and os.killpg(run.pid, signal.SIGKILL))
        deadline = time.monotonic() + BUILD_BOUND
        while not glob.glob(os.path.join(self.runtime, "veldran-sim-*.sock")):
            if run.poll() is not None or time.monotonic() > deadline:
                self.fail(f"{build} did not start the program:\n{run.communicate()[0][-3000:]}")
            time.sleep(0.5)
        os.killpg(run.pid, signal.SIGTERM)
        output = run.communicate(timeout=60)[0]
        self.assertEqual(run.returncode, 0, output[-3000:])

        installed = subprocess.run(["bash", "-c", install], cwd=self.source, env=self.env,
                                   capture_output=True, text=True, timeout=300)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        local = os.path.join(self.home, ".local")
        for file in ("share/man/man1/cos-tester.1.gz", "share/man/man1/cos-watch.1.gz",
                     "share/man/man1/veldran-sim.1.gz",
                     "share/icons/hicolor/scalable/apps/cos-tester.svg",
                     "share/applications/cos-tester.desktop",
                     "share/cos-tester/scenarios/fast.sim"):
            self.assertTrue(os.path.isfile(os.path.join(local, file)), file)
        # The installed programs by name, as the README calls them.
        on_path = dict(self.env, PATH=os.path.join(local, "bin") + os.pathsep + self.env["PATH"])
        listed = subprocess.run(["cos-watch", "--list"], env=on_path, capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(listed.stdout.splitlines()[0], "[0] SIM-DIO-A(00C5)", listed.stderr)
        version = subprocess.run(["cos-tester", "--version"], env=on_path, capture_output=True,
                                 text=True, timeout=60)
        self.assertEqual(version.returncode, 0, version.stderr)
        page = subprocess.run(["man", "-M", os.path.join(local, "share", "man"), "cos-watch"],
                              env=dict(on_path, MANPAGER="cat", PAGER="cat"),
                              capture_output=True, text=True, timeout=60)
        self.assertIn("cos-watch", page.stdout, page.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
