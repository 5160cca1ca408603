"""Median round trips of bridge calls written as pages write them (the member read each time),
each as a ratio against a raw Unix-socket ping-pong between two processes measured in the same
run: a thread-safe path operation, a main-thread window operation and the no-op probe."""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import harness  # noqa: E402

BUILD = os.environ.get("ORIOLE_BUILD", os.path.join(HERE, "..", "build"))

# Per-call times of batches of calls, measured in the page; the median batch mean is the
# per-call round trip (the page's clocks are too coarse to time one call).
PAGE_MEASURE = """(() => {
  const call = () => %s, batches = [], size = 5000;
  for (let i = 0; i < 2000; i++) call();
  for (let b = 0; b < 11; b++) {
    const t0 = Date.now();
    for (let i = 0; i < size; i++) call();
    batches.push((Date.now() - t0) * 1000 / size);
  }
  batches.sort((a, b) => a - b);
  return batches[batches.length >> 1];
})()"""

CALLS = [
    ("oriole.path.getFileName(\"a/b.txt\")", "oriole.path.getFileName('a/b.txt')", 1.3),
    ("oriole.window.getSize()", "oriole.window.getSize()", 1.6),
    ("oriole.probe.noop()", "oriole.probe.noop()", None),
]


def pingpong_us():
    return float(subprocess.run([os.path.join(BUILD, "bench", "pingpong"), "20000"],
                                capture_output=True, text=True, check=True).stdout)


def measure():
    display = harness.Display()
    root = tempfile.mkdtemp(prefix="oriole-bench-")
    results = []
    try:
        bundle = harness.Bundle(root)
        shell = harness.Shell(display, root, bundle.path)
        shell.wait_page()
        for label, script, goal in CALLS:
            # The baseline is taken right beside each measurement, as the machine's state
            # moves the round trip more than the bridge does.
            before = pingpong_us()
            call_us = shell.eval((PAGE_MEASURE % script).replace("\n", " "))
            baseline = (before + pingpong_us()) / 2
            results.append((label, call_us, baseline, goal))
        shell.stop()
    finally:
        display.close()
        shutil.rmtree(root, ignore_errors=True)
    return results


def main():
    cpus = os.sched_getaffinity(0)
    # On one core every wake-up costs the same; across cores a wake-up may cost ten times one
    # on the same core, and which a round trip gets changes from run to run. The shell, its
    # web process and the baseline's two processes inherit the setting.
    modes = [("one core", {min(cpus)})] + ([("all cores", cpus)] if len(cpus) > 1 else [])
    for mode, allowed in modes:
        os.sched_setaffinity(0, allowed)
        for label, call_us, baseline, goal in measure():
            print("bridge %s, %s: median %.1f us; raw socket ping-pong: median %.1f us; "
                  "ratio %.2f%s" % (label, mode, call_us, baseline, call_us / baseline,
                                    " (goal <= %.1f)" % goal if goal else ""))
    os.sched_setaffinity(0, cpus)


if __name__ == "__main__":
    main()
