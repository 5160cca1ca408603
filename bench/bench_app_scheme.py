"""The app scheme against the page from disk: the time from the shell's start until a page of
1,000 ES modules (a binary tree of imports, 1.5 KB each) has run, the page coming through
app://<bundle id>/ or from file://, measured alternately in the same run."""

import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import bench_server  # noqa: E402
import bench_startup  # noqa: E402
import harness  # noqa: E402

RUNS = 5


def module_bundle(top, app_ex):
    bundle = harness.Bundle(tempfile.mkdtemp(dir=top), page=None,
                            config={"AppExInfo": app_ex} if app_ex else None)
    bench_server.write_modules(bundle.public)
    return bundle


def page_load_ms(display, top, bundle, count):
    """Spawn until the root module has logged that every module ran."""
    home = tempfile.mkdtemp(dir=top, prefix="run%d-" % next(count))
    start = time.monotonic()
    shell = harness.Shell(display, home, bundle.path)
    try:
        stamp, line = shell.wait_log(bench_server.MODULES_MARK, timeout=60)
        if not line.endswith("modules-loaded %d" % bench_server.MODULES):
            raise RuntimeError("not every module ran: " + line)
        return (stamp - start) * 1000
    finally:
        bench_startup.stop_tree(shell.proc)
        shell.stop()


def main():
    top = tempfile.mkdtemp(prefix="oriole-bench-scheme-")
    display = harness.Display()
    try:
        kinds = {"scheme": module_bundle(top, {"enableAppScheme": True}),
                 "disk": module_bundle(top, None)}
        count = iter(range(1000))
        times = {kind: [] for kind in kinds}
        for bundle in kinds.values():
            page_load_ms(display, top, bundle, count)  # warm-up: page cache, engine caches
        for i in range(RUNS):
            order = list(kinds) if i % 2 == 0 else list(reversed(list(kinds)))
            for kind in order:
                times[kind].append(page_load_ms(display, top, kinds[kind], count))
    finally:
        display.close()
        shutil.rmtree(top, ignore_errors=True)
    scheme, disk = statistics.median(times["scheme"]), statistics.median(times["disk"])
    print("page of %d modules: through app:// %.0f ms, from disk %.0f ms: ratio %.2f "
          "(goal <= 1.1)" % (bench_server.MODULES, scheme, disk, scheme / disk))


if __name__ == "__main__":
    main()
