"""Median round trip of a no-op bridge call from page script, as a ratio against a raw
Unix-socket ping-pong between two processes measured in the same run."""

import os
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
  const probe = oriole.probe, batches = [], size = 5000;
  for (let i = 0; i < 2000; i++) probe.noop();
  for (let b = 0; b < 11; b++) {
    const t0 = Date.now();
    for (let i = 0; i < size; i++) probe.noop();
    batches.push((Date.now() - t0) * 1000 / size);
  }
  batches.sort((a, b) => a - b);
  return batches[batches.length >> 1];
})()"""


def main():
    display = harness.Display()
    root = tempfile.mkdtemp(prefix="oriole-bench-")
    try:
        bundle = harness.Bundle(root)
        shell = harness.Shell(display, root, bundle.path)
        shell.wait_page()
        bridge_us = shell.eval(PAGE_MEASURE.replace("\n", " "))
        shell.stop()
    finally:
        display.close()
    baseline_us = float(subprocess.run([os.path.join(BUILD, "bench", "pingpong"), "20000"],
                                       capture_output=True, text=True, check=True).stdout)
    print("bridge no-op call: median %.1f us; raw socket ping-pong: median %.1f us; "
          "ratio %.2f (target <= 1.5)" % (bridge_us, baseline_us, bridge_us / baseline_us))


if __name__ == "__main__":
    main()
