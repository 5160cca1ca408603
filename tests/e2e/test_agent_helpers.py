"""Agent helpers in the real shell, on the module's private session bus: the page's
operations, the shipped helper started by D-Bus activation (the bus's XDG_DATA_DIRS holds the
build tree's share/), what happens when a helper exits or cannot be found, and the rate
reminder's query served through the helper."""

import json
import os
import re
import signal
import subprocess
import time
import unittest

from harness import DEFAULT_INFO, ShellTestCase, wait_for
from test_rate_reminder import Service

DEFAULT_KEY = "XPCKEY_DodivodizuDOV_Default"
HELPER_NAME = "org.oriole.xpc.AgentHelper"

# The page's callback keeps every answer.
PAGE = """<!doctype html><html><body><script>
window.answers = [];
function cb(answer) { answers.push(answer); }
</script></body></html>"""


def helper_pid(bus_address):
    out = subprocess.run(
        ["dbus-send", "--bus=" + bus_address, "--print-reply", "--dest=org.freedesktop.DBus",
         "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
         "string:" + HELPER_NAME], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"uint32 (\d+)", out).group(1))


def write_reminder_setup(test, service):
    """Defaults and bundle for a reminder that asks `service`; answers (bundle, defaults)."""
    config_dir = os.path.join(test.home, ".config", DEFAULT_INFO["CFBundleIdentifier"])
    os.makedirs(config_dir, exist_ok=True)
    defaults_file = os.path.join(config_dir, "defaults.json")
    with open(defaults_file, "w") as f:
        json.dump({"RateApp_enableInNoSandbox": True}, f)
    info = dict(DEFAULT_INFO, EnableUseDebugHost=True)
    config = {"AppExInfo": {"DebugServerAddress": "http://127.0.0.1:%d" % service.port,
                            "enableNativeRate": True}}
    return test.make_bundle(info=info, config=config), defaults_file


def wait_counted(defaults_file, n, timeout=20):
    def counted():
        try:
            with open(defaults_file) as f:
                return json.load(f).get("1.0_RateInfo_runTimes") == n
        except (OSError, ValueError):
            return False
    deadline = time.monotonic() + timeout
    while not counted() and time.monotonic() < deadline:
        time.sleep(0.1)
    return counted()


REMINDER_ANSWER = json.dumps({"enableRate": True, "maxRunTimes": 5, "startRunningSecs": 0,
                              "ReviewURL": "https://store.example/review"})


class AgentHelpers(ShellTestCase):
    def send(self, shell, key, message):
        shell.eval("oriole.app.sendMessageToXPCService(%s)" % json.dumps(json.dumps(
            {"callback": "cb", "xpc_key": key, "messageDic": message})))

    def test_operations_and_the_shipped_helper(self):
        shell = self.start_loaded(self.make_bundle(page=PAGE))
        app = "oriole.app."
        # The default connection is there from start, whether or not a helper runs.
        self.assertIs(shell.eval(app + "hasXPCService('%s')" % DEFAULT_KEY), True)

        register = app + "registerNewXPCService('%s')"
        self.assertIs(shell.eval(register % '{"key":"mine","id":"org.oriole.test.Nobody"}'), True)
        self.assertIs(shell.eval(register % '{"key":"mine","id":"%s"}' % HELPER_NAME), False)
        self.assertIs(shell.eval(register % '{"key":"noid"}'), False)
        self.assertIs(shell.eval(register % '{"key":"","id":"%s"}' % HELPER_NAME), False)
        self.assertEqual([shell.eval(app + "hasXPCService('%s')" % k) for k in ("noid", "")],
                         [False, False])
        self.assertIs(shell.eval(app + "unRegisterXPCService('unknown')"), False)

        # An unregistered key: nothing is sent and nobody is called back.
        self.send(shell, "unknown", {"ms_type": "PING"})
        # The shipped helper answers, and sees the key as con_id whatever the page put there.
        self.send(shell, DEFAULT_KEY, {"ms_type": "PING", "con_id": "forged", "extra": [1, 2]})
        answers = wait_for(shell, "answers.length", 1)
        time.sleep(0.3)
        answers = shell.eval("answers")
        self.assertEqual(len(answers), 1)
        self.assertIs(answers[0]["success"], True)
        reply = json.loads(answers[0]["message"])
        self.assertEqual([reply["success"], reply["info"]], [True, "PONG"])
        self.assertEqual(reply["received"],
                         {"ms_type": "PING", "con_id": DEFAULT_KEY, "extra": [1, 2]})

        # A helper that cannot be found: the first message invalidates the connection.
        self.send(shell, "mine", {"ms_type": "PING"})
        shell.wait_log(r'test-control: notification KLX_NOTICE_XPC_ON_INVALIDATION "mine"$')
        self.assertIs(shell.eval(app + "hasXPCService('mine')"), False)

        # The helper exits: its key is gone and the interruption is posted with it.
        os.kill(helper_pid(self.display.bus_address), signal.SIGTERM)
        shell.wait_log(r'test-control: notification KLX_NOTICE_XPC_ON_INTERRUPTION "%s"$'
                       % DEFAULT_KEY)
        self.assertIs(shell.eval(app + "hasXPCService('%s')" % DEFAULT_KEY), False)
        self.assertEqual(shell.eval("answers.length"), 1)
        self.assertFalse([l for l in shell.lines() if "KLX_NOTICE_XPC_ON_INVALIDATION \"%s\""
                          % DEFAULT_KEY in l])

    def test_rate_reminder_query_goes_through_the_helper(self):
        service = Service(REMINDER_ANSWER)
        self.addCleanup(service.close)
        bundle, defaults_file = write_reminder_setup(self, service)
        shell = self.start(bundle)
        # Only the helper's route logs the helper's info: the service's answer came through it.
        shell.wait_log(r"agentHelper info = " + re.escape(REMINDER_ANSWER) + "$", timeout=40)
        self.assertTrue(service.paths[0].startswith("/services/get_enable_rate?appName=E2E%20App"))
        self.assertTrue(wait_counted(defaults_file, 1))
        self.assertFalse([l for l in shell.lines() if "asking the service directly" in l])


class WithoutHelper(ShellTestCase):
    """A session bus that knows no agent helper."""

    @classmethod
    def setUpClass(cls):
        saved = os.environ.get("XDG_DATA_DIRS")
        os.environ["XDG_DATA_DIRS"] = "/usr/local/share:/usr/share"
        try:
            super().setUpClass()
        finally:
            if saved is None:
                del os.environ["XDG_DATA_DIRS"]
            else:
                os.environ["XDG_DATA_DIRS"] = saved

    def test_rate_reminder_asks_directly_when_the_helper_cannot_be_found(self):
        service = Service(REMINDER_ANSWER)
        self.addCleanup(service.close)
        bundle, defaults_file = write_reminder_setup(self, service)
        shell = self.start(bundle)
        shell.wait_log(r"agent helper unreachable; asking the service directly", timeout=40)
        self.assertTrue(wait_counted(defaults_file, 1))
        self.assertEqual(len(service.paths), 1)


if __name__ == "__main__":
    unittest.main()
