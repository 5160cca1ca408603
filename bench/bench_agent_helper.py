"""A message's round trip page -> agent helper -> page (oriole.app.sendMessageToXPCService, the
helper's answer delivered to the page's callback), as a ratio against a bare D-Bus method call
round trip to the same helper with the same message, measured on the same private bus in the
same run. For scale it also prints the round trip of a plain callback from a worker thread
(the test-only probe member), the part of the path that is the shell's callback delivery."""

import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import harness  # noqa: E402

BUILD = os.path.dirname(os.path.abspath(harness.ORIOLE_BIN))
COUNT = 3000
KEY = "XPCKEY_DodivodizuDOV_Default"
HELPER = "org.oriole.xpc.AgentHelper"
MESSAGE = {"ms_type": "PING"}
ARGUMENT = json.dumps({"callback": "pong", "xpc_key": KEY, "messageDic": MESSAGE})
PAGE = """<script>
window.rt = {n: 0, count: 0, start: 0, done: 0};
function send() { oriole.app.sendMessageToXPCService(%s); }
function pong(a) { if (++rt.n < rt.count) send(); else rt.done = performance.now(); }
function run(count) { rt = {n: 0, count: count, start: performance.now(), done: 0}; send(); }
function tick(a) { if (++rt.n < rt.count) oriole.probe.callbackStorm('tick', 1);
                   else rt.done = performance.now(); }
function runProbe(count) { rt = {n: 0, count: count, start: performance.now(), done: 0};
                           oriole.probe.callbackStorm('tick', 1); }
</script>""" % json.dumps(ARGUMENT)


def page_round_trip(shell, count, runner="run"):
    """Mean microseconds of one page -> helper -> page round trip (or of what `runner` does)."""
    shell.eval("%s(%d); 0" % (runner, count))
    deadline = time.monotonic() + 180
    while time.monotonic() < deadline:
        done = shell.eval("rt.done ? rt.done - rt.start : 0")
        if done:
            return done * 1000.0 / count
        time.sleep(0.2)
    raise RuntimeError("the answers did not all arrive")


def bare_round_trip(display, count):
    """Mean microseconds of a bare D-Bus call with the text the shell sends."""
    text = json.dumps(dict(MESSAGE, con_id=KEY), separators=(",", ":"))
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=display.bus_address)
    out = subprocess.run([os.path.join(BUILD, "bench", "dbus_roundtrip"), HELPER, str(count),
                          text], env=env, capture_output=True, text=True, check=True)
    return float(out.stdout)


def main():
    # The private bus finds the helper of the build tree by D-Bus activation.
    os.environ["XDG_DATA_DIRS"] = os.path.join(BUILD, "share") + ":/usr/local/share:/usr/share"
    display = harness.Display()
    root = tempfile.mkdtemp(prefix="oriole-bench-")
    try:
        bundle = harness.Bundle(root, page=PAGE)
        shell = harness.Shell(display, root, bundle.path)
        shell.wait_page()
        page_round_trip(shell, 200)  # warm-up, and the helper started
        bare = min(bare_round_trip(display, COUNT) for _ in range(2))
        page = min(page_round_trip(shell, COUNT) for _ in range(2))
        callback = min(page_round_trip(shell, COUNT, "runProbe") for _ in range(2))
        shell.stop()
    finally:
        display.close()
    print("agent helper round trip page -> helper -> page: %.1f us; bare D-Bus call: %.1f us; "
          "ratio %.2f (a worker's callback to the page alone: %.1f us)"
          % (page, bare, page / bare, callback))


if __name__ == "__main__":
    main()
