"""Start-up time to the page's first script and resident memory after load, as ratios against
a bare WebKitGTK program (bench/bare_webview) showing the same page on the same display."""

import itertools
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import harness  # noqa: E402

BUILD = os.environ.get("ORIOLE_BUILD", os.path.join(HERE, "..", "build"))
BARE_BIN = os.path.join(BUILD, "bench", "bare_webview")

RUNS = 5
TIMEOUT = 30
SETTLE = 2.0
PAGE = """<!doctype html><html><head>
<script>document.title='first-script'; console.log('first-script');</script>
</head><body><h1>start-up</h1></body></html>"""
# The engine gives no source for a one-argument console call that ends a script, and the shell
# then logs it as ":0:"; either form is the page's first script.
SHELL_MARK = r"JavaScript console: (index\.html)?:\d+: first-script$"


def private_env(display, home_root):
    """The same private HOME/XDG tree, session bus and display the harness gives the shell."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_"))}
    env.pop("WAYLAND_DISPLAY", None)
    home = os.path.join(home_root, "home")
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "XDG_RUNTIME_DIR": os.path.join(home_root, "runtime"),
        "DISPLAY": display.display,
        "DBUS_SESSION_BUS_ADDRESS": display.bus_address,
        "GDK_BACKEND": "x11",
        "NO_AT_BRIDGE": "1",
    })
    for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        os.makedirs(env[key], exist_ok=True)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def descendants(root_pid):
    """Every live process below root_pid, found through the parent ids in /proc/*/stat."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces and parentheses; the fields after it do not.
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    found, pending = [], [root_pid]
    while pending:
        for child in children.get(pending.pop(), []):
            found.append(child)
            pending.append(child)
    return found


def resident_kib(pid):
    """VmRSS of the process and all its descendants, in KiB."""
    total = 0
    for p in [pid] + descendants(pid):
        try:
            with open("/proc/%d/status" % p) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def alive(pid):
    """Whether the process still runs (an exited one may linger as a zombie for a while)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rindex(")") + 2] != "Z"


def stop_tree(proc):
    """Terminates the process, then whatever it left running below it."""
    below = descendants(proc.pid) if proc.poll() is None else []
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=5)
    deadline = time.monotonic() + 5
    for pid in below:
        while alive(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if alive(pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def run_shell(display, root, bundle, settle):
    """Seconds from spawn to the first script's console line; resident KiB if settle is set."""
    start = time.monotonic()
    shell = harness.Shell(display, root, bundle.path)
    try:
        stamp, _ = shell.wait_log(SHELL_MARK, timeout=TIMEOUT)
        rss = None
        if settle:
            time.sleep(settle)
            rss = resident_kib(shell.proc.pid)
        return stamp - start, rss
    finally:
        stop_tree(shell.proc)
        shell.stop()


def run_bare(display, root, page, settle):
    """Seconds from spawn to the program's "first-script" line; resident KiB if settle is set."""
    env = private_env(display, root)
    seen = threading.Event()
    stamp = []
    with open(os.path.join(root, "bare.log"), "w") as errors:
        start = time.monotonic()
        proc = subprocess.Popen([BARE_BIN, page], env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=errors, text=True)

    def read():
        for line in proc.stdout:
            if line.strip() == "first-script" and not seen.is_set():
                stamp.append(time.monotonic())
                seen.set()

    threading.Thread(target=read, daemon=True).start()
    try:
        if not seen.wait(TIMEOUT):
            with open(os.path.join(root, "bare.log")) as f:
                raise RuntimeError("bare_webview never ran the first script; stderr:\n" + f.read())
        rss = None
        if settle:
            time.sleep(settle)
            rss = resident_kib(proc.pid)
        return stamp[0] - start, rss
    finally:
        stop_tree(proc)
        proc.stdout.close()


def main():
    display = harness.Display()
    top = tempfile.mkdtemp(prefix="oriole-bench-")
    try:
        bundle = harness.Bundle(top, page=PAGE)
        page = os.path.join(bundle.public, "index.html")
        runs = itertools.count()

        # Each run gets a fresh private home, so neither side finds caches of an earlier one.
        def shell(settle=None):
            return run_shell(display, tempfile.mkdtemp(dir=top, prefix="run%d-" % next(runs)),
                             bundle, settle)

        def bare(settle=None):
            return run_bare(display, tempfile.mkdtemp(dir=top, prefix="run%d-" % next(runs)),
                            page, settle)

        shell(), bare()  # warm-up: brings both binaries and the engine into the page cache
        shell_ms, bare_ms = [], []
        for i in range(RUNS):
            order = (shell, bare) if i % 2 == 0 else (bare, shell)
            for kind in order:
                (shell_ms if kind is shell else bare_ms).append(kind()[0] * 1000)
        shell_rss = shell(SETTLE)[1] / 1024
        bare_rss = bare(SETTLE)[1] / 1024
    finally:
        display.close()
        shutil.rmtree(top, ignore_errors=True)

    shell_median, bare_median = statistics.median(shell_ms), statistics.median(bare_ms)
    print("start-up to first script: shell median %.0f ms, bare WebKitGTK median %.0f ms, "
          "ratio %.2f (goal <= 1.05)" % (shell_median, bare_median, shell_median / bare_median))
    print("resident memory after load: shell %.1f MiB, bare %.1f MiB, ratio %.2f (goal <= 1.1)"
          % (shell_rss, bare_rss, shell_rss / bare_rss))


if __name__ == "__main__":
    main()
