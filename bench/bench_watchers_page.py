"""Change watchers in the real shell: the latency from a write to the page's callback, against
a bare inotify reader process in the same run. Both tell this script the same way, one line on
a pipe each change (the page through console.log, which the shell logs to stderr; the reader on
stdout), stamped as the line arrives; samples alternate between the two."""

import json
import os
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import harness  # noqa: E402

SAMPLES = 300
PAGE = """<script>
function onChange(a) { console.log("watch " + a.flag); }
</script>"""
BARE_READER = r"""
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init()
libc.inotify_add_watch(fd, sys.argv[1].encode(), 0x2)  # IN_MODIFY
sys.stdout.write("ready\n"); sys.stdout.flush()
while True:
    os.read(fd, 4096)
    sys.stdout.write("changed\n"); sys.stdout.flush()
"""


class BareReader:
    def __init__(self, path):
        self.proc = subprocess.Popen([sys.executable, "-c", BARE_READER, path],
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        self.stamps = []
        self.ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        self.ready.wait(10)

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("ready"):
                self.ready.set()
            else:
                self.stamps.append(time.monotonic())

    def close(self):
        self.proc.kill()
        self.proc.wait()


def write_once(path):
    fd = os.open(path, os.O_WRONLY)
    start = time.monotonic()
    os.pwrite(fd, b"x", 0)
    os.close(fd)
    return start


def await_count(read_count, count, timeout=5):
    deadline = time.monotonic() + timeout
    while read_count() < count and time.monotonic() < deadline:
        time.sleep(0.0002)
    return read_count() >= count


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p * len(values)))]


def main():
    display = harness.Display()
    root = tempfile.mkdtemp(prefix="oriole-bench-")
    try:
        watched, bare = os.path.join(root, "watched"), os.path.join(root, "bare")
        for path in (watched, bare):
            with open(path, "w") as f:
                f.write("x")
        bundle = harness.Bundle(root, page=PAGE)
        shell = harness.Shell(display, root, bundle.path)
        shell.wait_page()
        created = shell.eval("oriole.window.createFileChangeWatcher(%s)" % json.dumps(
            json.dumps({"callback": "onChange", "path": watched, "flags": 2})))
        assert created, "no watcher"
        reader = BareReader(bare)

        def page_stamps():
            with shell.log_lock:
                return [stamp for stamp, text in shell.log if text.endswith("watch FileWritten")]

        ours, theirs = [], []
        for i in range(SAMPLES):
            start = write_once(watched)
            if await_count(lambda: len(page_stamps()), i + 1):
                ours.append(page_stamps()[i] - start)
            start = write_once(bare)
            if await_count(lambda: len(reader.stamps), i + 1):
                theirs.append(reader.stamps[i] - start)
            time.sleep(0.005)
        reader.close()
        shell.stop()
    finally:
        display.close()
    ms = lambda v: v * 1000.0  # noqa: E731
    p50, p99 = ms(percentile(ours, 0.5)), ms(percentile(ours, 0.99))
    b50, b99 = ms(percentile(theirs, 0.5)), ms(percentile(theirs, 0.99))
    print("watchers in the shell: write -> page callback p50 %.2f ms, p99 %.2f ms; bare inotify "
          "reader process p50 %.2f ms, p99 %.2f ms; ratio p50 %.2f, p99 %.2f (%d/%d samples)"
          % (p50, p99, b50, b99, p50 / b50, p99 / b99, len(ours), len(theirs)))


if __name__ == "__main__":
    main()
