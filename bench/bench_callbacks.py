"""Callbacks per second delivered from a worker thread into the page, as a ratio against
evaluating the same call texts directly with the engine in the same run."""

import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import harness  # noqa: E402

COUNT = 20000
PAGE = """<script>
window.received = 0; window.finished = 0; window.started = 0;
function tick(a) { if (++received === window.expected) finished = performance.now(); }
</script>"""


def measure(shell, operation):
    shell.eval("received = 0; finished = 0; expected = %d; started = performance.now();"
               " oriole.probe.%s('tick', %d); 0" % (COUNT, operation, COUNT))
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        done = shell.eval("finished ? finished - started : 0")
        if done:
            return COUNT / (done / 1000.0)
        time.sleep(0.2)
    raise RuntimeError("callbacks did not all arrive")


def main():
    display = harness.Display()
    root = tempfile.mkdtemp(prefix="oriole-bench-")
    try:
        bundle = harness.Bundle(root, page=PAGE)
        shell = harness.Shell(display, root, bundle.path)
        shell.wait_page()
        measure(shell, "evaluateDirect")  # warm-up
        direct = measure(shell, "evaluateDirect")
        worker = measure(shell, "callbackStorm")
        shell.stop()
    finally:
        display.close()
    print("callbacks from a worker: %.0f/s; direct evaluation: %.0f/s; ratio %.2f"
          % (worker, direct, worker / direct))


if __name__ == "__main__":
    main()
