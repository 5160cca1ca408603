#!/usr/bin/env python3
"""How long a large tree copy (oriole.window.copyDir) keeps the window from repainting.

Builds a tree of --mb MiB (1 MiB files, 32 per folder), then, in the shell under Xvfb, has the
page copy it while it counts its animation frames, and the harness asks the shell's main loop
for its state every 20 ms. Prints the copy's duration, the longest gap between two painted
frames, the longest wait for the main loop, and `cp -a` of the same tree measured in the same
run as the baseline.

Usage: bench_file_copy.py [--mb N] (default 1024). The tree lives in a temporary folder next to
the system's temporary directory and is removed afterwards.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import harness  # noqa: E402

PAGE = """<!doctype html><html><body><div id="spin">0</div><script>
window.frameTimes = [];
function tick(t) { frameTimes.push(performance.now());
  document.getElementById('spin').textContent = frameTimes.length; requestAnimationFrame(tick); }
requestAnimationFrame(tick);
window.copyTree = (src, dest) => setTimeout(() => {
  window.copyStart = performance.now();
  oriole.window.copyDir(JSON.stringify({callback: 'copied', src, dest}));
  window.copyEnd = performance.now();
}, 300);
function copied(a) { window.copyAnswer = a; }
</script></body></html>"""


def make_tree(root, mib):
    block = os.urandom(1 << 20)
    for i in range(mib):
        folder = os.path.join(root, "d%03d" % (i // 32))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%04d.bin" % i), "wb") as f:
            f.write(block)
    subprocess.run(["sync"], check=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mb", type=int, default=1024)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="oriole-bench-copy-")
    display = harness.Display()
    shell = None
    try:
        source = os.path.join(work, "source")
        make_tree(source, args.mb)

        started = time.monotonic()
        subprocess.run(["cp", "-a", source, os.path.join(work, "baseline")], check=True)
        baseline = time.monotonic() - started
        shutil.rmtree(os.path.join(work, "baseline"))
        subprocess.run(["sync"], check=False)

        bundle = harness.Bundle(tempfile.mkdtemp(dir=work), page=PAGE)
        shell = harness.Shell(display, work, bundle.path)
        shell.wait_page(timeout=60)
        time.sleep(1.0)

        # The main loop's answers to "state", every 20 ms, until the page has its answer.
        shell.eval("copyTree(%s, %s), 0" % (json.dumps(source), json.dumps(
            os.path.join(work, "copy"))))
        waits = []
        deadline = time.monotonic() + 600
        answer = None
        while time.monotonic() < deadline:
            asked = time.monotonic()
            shell.command("state", timeout=600)
            waits.append(time.monotonic() - asked)
            answer = shell.eval("window.copyAnswer || null")
            if answer is not None:
                break
            time.sleep(0.02)
        time.sleep(0.5)
        copy_ms, gap_ms, frames = shell.eval(
            "(() => { const t = frameTimes; let gap = 0;"
            " for (let i = 1; i < t.length; i++)"
            "   if (t[i] >= copyStart - 1000) gap = Math.max(gap, t[i] - t[i - 1]);"
            " return [copyEnd - copyStart, gap, t.length]; })()")
        print("file copy: %d MiB tree, copyDir %s in %.0f ms (cp -a: %.0f ms, ratio %.2f)" % (
            args.mb, "succeeded" if answer and answer.get("success") else "FAILED", copy_ms,
            baseline * 1000, copy_ms / 1000 / baseline if baseline else 0))
        print("file copy: longest gap between painted frames %.0f ms; longest main-loop wait "
              "%.0f ms (%d frames in all)" % (gap_ms, max(waits) * 1000 if waits else 0, frames))
    finally:
        if shell:
            shell.stop()
        display.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
