"""cos-watch's outputs over the scenarios, byte for byte against the goldens
in tests/watch/golden/: standard output, standard error, the summary file,
the JUnit report and the GTKWave save file of each case, the values that
depend on the clock (times, rates, intervals, dates) masked. A change to an
output shows here as a changed golden, reviewed with the change.

    test_golden.py             compares
    test_golden.py --update    writes the goldens anew from this build
"""

import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

PROGRAM = os.environ["COS_WATCH"]
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCENARIOS = os.path.join(SOURCE, "scenarios")
GOLDEN = os.path.join(SOURCE, "tests", "watch", "golden")
BOUND = 60  # generous: sanitizer builds

STEP = ["--expect", "edges>=1", "--expect", "same<=0", "--expect", "end=num-events"]

# name: (scenario, arguments); SUMMARY, JUNIT and GTKW stand for files of the
# case's own, read back into its golden.
CASES = {
    "text-default": ("default.sim", ["-n", "3", "--summary", "SUMMARY"]),
    "text-counter-m3x": ("patterns.sim", ["-s", "m3x", "-p", "3", "-n", "4", "--summary",
                                          "SUMMARY", "--junit", "JUNIT", "--expect",
                                          "events>=4", "0"]),
    "text-realtime": ("walking-bit.sim", ["-r", "-n", "5"]),
    "csv-walking-bit": ("patterns.sim", ["-F", "csv", "-s", "m3x", "-p", "2", "-n", "6",
                                         "--summary", "SUMMARY", "1"]),
    "csv-realtime": ("walking-bit.sim", ["-F", "csv", "-r", "-s", "tavo", "-p", "3", "-n",
                                         "5"]),
    "json-pulse": ("patterns.sim", ["-F", "json", "-n", "4", "--summary", "SUMMARY", "3"]),
    "json-realtime": ("walking-bit.sim", ["-F", "json", "-r", "-s", "m3x", "-n", "3"]),
    "vcd-random": ("patterns.sim", ["-F", "vcd", "-s", "m3x", "-n", "3", "--gtkw", "GTKW",
                                    "--summary", "SUMMARY", "2"]),
    "step-passed": ("walking-bit.sim", ["-q", "-s", "m3x", "-p", "3", "-n", "73", *STEP,
                                        "--junit", "JUNIT", "--summary", "SUMMARY"]),
    "step-failed": ("stuck-high.sim", ["-q", "-s", "m3x", "-p", "3", "-n", "73", *STEP,
                                       "--junit", "JUNIT", "--summary", "SUMMARY"]),
    "scheme-refused": ("refused-scheme.sim", ["--summary", "SUMMARY", "--junit", "JUNIT",
                                              "--expect", "events>=1"]),
    "driver-pending": ("driver-errors.sim", ["-F", "json", "--summary", "SUMMARY", "1"]),
    "driver-error": ("driver-errors.sim", ["--junit", "JUNIT", "--summary", "SUMMARY", "2"]),
    "driver-top-bit": ("driver-errors.sim", ["-F", "csv", "--summary", "SUMMARY", "3"]),
    "idle": ("fast.sim", ["-q", "-i", "50ms", "--summary", "SUMMARY", "--expect",
                          "end=idle-timeout", "2"]),
    # A side file that cannot be written: its failure is part of the end.
    "junit-unwritable": ("walking-bit.sim", ["-n", "3", "-q", "--junit", "/nonexistent/r.xml",
                                             "--summary", "SUMMARY"]),
    "gtkw-unwritable": ("walking-bit.sim", ["-F", "vcd", "-n", "3", "--gtkw",
                                            "/nonexistent/x.gtkw", "--summary", "SUMMARY"]),
    "json-junit-unwritable": ("walking-bit.sim", ["-F", "json", "-n", "3", "--junit",
                                                  "/nonexistent/r.xml"]),
    "summary-unwritable": ("walking-bit.sim", ["-n", "3", "--summary", "/nonexistent/s.jsonl",
                                               "--junit", "JUNIT"]),
}

# The values the clock decides, each with what stands in for it.
MASKS = [
    (re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z?"), "DATE"),
    (re.compile(r"\b\d+\.\d{6}\b"), "S.SSSSSS"),  # seconds to the microsecond
    (re.compile(r"\b\d+\.\d{3} s\b"), "S.SSS s"),
    (re.compile(r"\b\d+\.\d events/s"), "R events/s"),
    (re.compile(r'"(mean_rate|peak_rate)":\d+\.\d'), r'"\1":R'),
    (re.compile(r'name="(mean_rate|peak_rate)" value="[\d.]+"'), r'name="\1" value="R"'),
    (re.compile(r'name="(interval_\w+_us)" value="\d+"'), r'name="\1" value="US"'),
    (re.compile(r'"(min|median|p99|max)":\d+'), r'"\1":US'),
    (re.compile(r"\b\d+ us\b"), "US us"),
    (re.compile(r'time="[\d.]+"'), 'time="S"'),
    (re.compile(r"^#\d+$", re.M), "#T"),  # a waveform's times
    (re.compile(r"^\*-?\d+\.\d+ ", re.M), "*ZOOM "),
    # A criterion's measured rate and longest interval.
    (re.compile(r"measured \d+\.\d events/s"), "measured R events/s"),
]


def normalised(text):
    for pattern, stand_in in MASKS:
        text = pattern.sub(stand_in, text)
    return text


def run_case(name):
    scenario, arguments = CASES[name]
    folder = tempfile.mkdtemp()
    try:
        files = {"SUMMARY": os.path.join(folder, "summary.jsonl"),
                 "JUNIT": os.path.join(folder, "report.xml"),
                 "GTKW": os.path.join(folder, "watch.gtkw")}
        env = dict(os.environ, VELDRAN_SIM=os.path.join(SCENARIOS, scenario),
                   XDG_RUNTIME_DIR=folder)
        env["TSAN_OPTIONS"] = env.get("TSAN_OPTIONS", "") + " atexit_sleep_ms=0"
        done = subprocess.run([PROGRAM, *[files.get(a, a) for a in arguments]], env=env,
                              capture_output=True, timeout=BOUND, check=False)
        parts = [f"exit status {done.returncode}",
                 "--- standard output", done.stdout.decode(),
                 "--- standard error", done.stderr.decode()]
        for stand_in, path in files.items():
            if stand_in in arguments:
                with open(path, encoding="utf-8") as file:
                    parts += [f"--- {stand_in.lower()}", file.read()]
        return normalised("\n".join(parts))
    finally:
        shutil.rmtree(folder)


def main():
    update = sys.argv[1:] == ["--update"]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = dict(zip(CASES, pool.map(run_case, CASES)))
    failed = []
    if update:
        os.makedirs(GOLDEN, exist_ok=True)
    for name, text in results.items():
        path = os.path.join(GOLDEN, name + ".txt")
        if update:
            with open(path, "w", encoding="utf-8") as file:
                file.write(text)
            continue
        with open(path, encoding="utf-8") as file:
            golden = file.read()
        if golden != text:
            failed.append(name)
            sys.stdout.write(f"{name}: differs from {path}\n--- now:\n{text}\n")
    if failed:
        sys.exit(f"outputs that differ from their goldens: {', '.join(failed)}")
    print(f"{len(results)} cases as their goldens" if not update else "goldens written")


if __name__ == "__main__":
    main()
