#!/usr/bin/env python3
"""The notice members' queries against what a page or a script would use instead.

In the shell under Xvfb the page asks oriole.fonts.defaultLineHeightForFont --calls times; the
baseline, measured in the same page and run, is the canvas's own font metrics
(measureText's fontBoundingBoxAscent + fontBoundingBoxDescent) for the same font. Then a
clipboard round trip (oriole.clipboard.copy, then paste) against the same round trip by another
X client (`xclip -i`, then `xclip -o`), when xclip is installed. Prints each time per call and
the ratios, and the part of a line-height call that is the bridge call and the font name lookup
(asked for a font that is not installed).

Usage: bench_desktop_services.py [--calls N] (default 2000).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import harness  # noqa: E402

PAGE = """<!doctype html><html><body><script>
function bridgeLineHeights(n) {
  const t0 = performance.now();
  let h = 0;
  for (let i = 0; i < n; i++) h = oriole.fonts.defaultLineHeightForFont('DejaVu Sans', 12 + i % 3);
  return [(performance.now() - t0) / n, h];
}
function bridgeCalls(n) {
  const t0 = performance.now();
  for (let i = 0; i < n; i++) oriole.fonts.defaultLineHeightForFont('No Such Font', 12);
  return (performance.now() - t0) / n;
}
function canvasLineHeights(n) {
  const context = document.createElement('canvas').getContext('2d');
  const t0 = performance.now();
  let h = 0;
  for (let i = 0; i < n; i++) {
    context.font = (12 + i % 3) + 'pt "DejaVu Sans"';
    const m = context.measureText('Hg');
    h = m.fontBoundingBoxAscent + m.fontBoundingBoxDescent;
  }
  return [(performance.now() - t0) / n, h];
}
function clipboardRoundTrips(n) {
  const t0 = performance.now();
  let same = true;
  for (let i = 0; i < n; i++) {
    oriole.clipboard.copy('text ' + i);
    same = same && oriole.clipboard.paste() === 'text ' + i;
  }
  return [(performance.now() - t0) / n, same];
}
</script></body></html>"""


def xclip_round_trips(display, count):
    env = dict(os.environ, DISPLAY=display)
    started = time.perf_counter()
    for i in range(count):
        owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"], env=env,
                                 stdin=subprocess.PIPE, stderr=subprocess.DEVNULL)
        owner.stdin.write(("text %d" % i).encode())
        owner.stdin.close()
        while True:  # it owns the selection once it has read its input
            out = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=env,
                                 capture_output=True, text=True)
            if out.stdout == "text %d" % i:
                break
        owner.kill()
        owner.wait()
    return (time.perf_counter() - started) * 1000 / count


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--calls", type=int, default=2000)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="oriole-bench-desktop-")
    display = harness.Display()
    shell = None
    try:
        bundle = harness.Bundle(tempfile.mkdtemp(dir=work), page=PAGE)
        shell = harness.Shell(display, work, bundle.path)
        shell.wait_page(timeout=60)
        bridge_ms, bridge_height = shell.command(
            "eval bridgeLineHeights(%d)" % args.calls, timeout=600)["result"]
        lookup_ms = shell.command("eval bridgeCalls(%d)" % args.calls, timeout=600)["result"]
        canvas_ms, canvas_height = shell.command(
            "eval canvasLineHeights(%d)" % args.calls, timeout=600)["result"]
        print("line height, DejaVu Sans 12-14 pt: bridge %.1f us/call (%s), canvas %.1f us/call "
              "(%s px at 96 dpi), ratio %.2f" % (bridge_ms * 1000, bridge_height,
                                                  canvas_ms * 1000, canvas_height,
                                                  bridge_ms / canvas_ms))
        print("  of which the bridge call and the name lookup (an unknown font): %.1f us/call"
              % (lookup_ms * 1000))
        trips = max(10, args.calls // 20)
        clip_ms, same = shell.command("eval clipboardRoundTrips(%d)" % trips,
                                      timeout=600)["result"]
        if shutil.which("xclip"):
            xclip_ms = xclip_round_trips(display.display, max(5, trips // 10))
            print("clipboard copy+paste: bridge %.3f ms (same text: %s), xclip in+out %.3f ms, "
                  "ratio %.3f" % (clip_ms, same, xclip_ms, clip_ms / xclip_ms))
        else:
            print("clipboard copy+paste: bridge %.3f ms (same text: %s); no xclip for the "
                  "baseline" % (clip_ms, same))
    finally:
        if shell:
            shell.stop()
        display.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
