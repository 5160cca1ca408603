#!/usr/bin/env python3
"""Writing and reading back a large file through oriole.binaryFileWriter against `cp`.

In the shell under Xvfb the page writes --mb MiB of text with writeTextToFile, then reads it
back with getTextFromFile (in the background, answered through the callback, and
synchronously); `cp` of the same file, measured in the same run, is the baseline. Prints each
time and the ratio of write plus read to the copy (the goal is at most 2).

Usage: bench_binary_writer.py [--mb N] (default 100). The files live in a temporary folder
that is removed afterwards.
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

PAGE = """<!doctype html><html><body><script>
function makeText(mib) {
  let chunk = '';
  let x = 12345;
  for (let i = 0; i < 1 << 20; i++) { x = (x * 1103515245 + 12345) & 0x7fffffff;
    chunk += String.fromCharCode(97 + x % 26); }
  window.text = chunk.repeat(mib);
  return text.length;
}
function writeIt(path) {
  const t0 = performance.now();
  oriole.binaryFileWriter.writeTextToFile(JSON.stringify({filePath: path, text, callback: 'wrote'}));
  window.writeMs = performance.now() - t0;
}
function wrote(a) { window.writeAnswer = a; }
function readIt(path) {
  window.readAnswer = null;
  window.readStart = performance.now();
  oriole.binaryFileWriter.getTextFromFile(JSON.stringify({filePath: path, callback: 'read'}));
}
function read(a) { window.readMs = performance.now() - readStart;
  window.readAnswer = {success: a.success, same: a.content === text}; }
function readSync(path) {
  const t0 = performance.now();
  const content = oriole.binaryFileWriter.getTextFromFile(
    JSON.stringify({filePath: path, async: false}));
  return [performance.now() - t0, content === text];
}
</script></body></html>"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mb", type=int, default=100)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="oriole-bench-writer-")
    display = harness.Display()
    shell = None
    try:
        bundle = harness.Bundle(tempfile.mkdtemp(dir=work), page=PAGE)
        shell = harness.Shell(display, work, bundle.path)
        shell.wait_page(timeout=60)
        target = os.path.join(work, "written.txt")
        shell.command("eval makeText(%d)" % args.mb, timeout=300)
        shell.command("eval writeIt(%s), 0" % json.dumps(target), timeout=600)
        write_ms, answer = shell.eval("[writeMs, writeAnswer]")
        shell.command("eval readIt(%s), 0" % json.dumps(target), timeout=600)
        deadline = time.monotonic() + 600
        read_answer = None
        while read_answer is None and time.monotonic() < deadline:
            time.sleep(0.05)
            read_answer = shell.eval("readAnswer")
        read_ms = shell.eval("readMs")
        sync_ms, sync_same = shell.command("eval readSync(%s)" % json.dumps(target),
                                           timeout=600)["result"]

        copy = os.path.join(work, "copy.txt")
        started = time.monotonic()
        subprocess.run(["cp", target, copy], check=True)
        cp_ms = (time.monotonic() - started) * 1000
        ok = bool(answer and answer.get("success") and read_answer and read_answer["same"]
                  and sync_same and os.path.getsize(target) == args.mb << 20)
        print("binary writer: %d MiB %s; writeTextToFile %.0f ms, getTextFromFile %.0f ms "
              "(background) / %.0f ms (synchronous); cp %.0f ms" % (
                  args.mb, "round trip exact" if ok else "ROUND TRIP FAILED", write_ms,
                  read_ms, sync_ms, cp_ms))
        print("binary writer: write + read back / cp = %.1f (background read), %.1f "
              "(synchronous read); goal <= 2" % ((write_ms + read_ms) / cp_ms,
                                                 (write_ms + sync_ms) / cp_ms))
    finally:
        if shell:
            shell.stop()
        display.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
