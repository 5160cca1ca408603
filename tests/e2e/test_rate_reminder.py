"""The rate-the-application reminder in the real shell: the query reaches the maker's service
(a local server of the test's own), the alert shows once the start counter passed the
service's limit, its buttons open the review page and stop later alerts, and a bad or missing
answer changes nothing."""

import http.server
import json
import os
import re
import threading
import time
import unittest
import urllib.parse

from harness import DEFAULT_INFO, ShellTestCase

VERSION = DEFAULT_INFO["CFBundleShortVersionString"]
RUN_TIMES = VERSION + "_RateInfo_runTimes"
CLICK_RATE = VERSION + "_RateInfo_ClickRate"
CLICK_DONT_REMIND = VERSION + "_RateInfo_ClickDontRemid"
REVIEW_URL = "https://Store.Example/App/Review?id=42"
TITLE = "E2E App (Ver.1.0) Tip Info"


class Service:
    """The maker's service: answers every request with one fixed body and records the paths."""

    def __init__(self, body):
        self.body = body.encode()
        self.paths = []
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                service.paths.append(self.path)
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(service.body)))
                self.end_headers()
                self.wfile.write(service.body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def wait_until(predicate, timeout=30, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


class RateReminder(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.defaults_file = os.path.join(self.home, ".config", DEFAULT_INFO["CFBundleIdentifier"],
                                          "defaults.json")
        self.handoffs = os.path.join(self.root, "handoffs.log")
        self.install_fake_browser(self.handoffs)

    def write_defaults(self, values):
        os.makedirs(os.path.dirname(self.defaults_file), exist_ok=True)
        with open(self.defaults_file, "w") as f:
            json.dump(values, f)

    def defaults(self):
        try:
            with open(self.defaults_file) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def reminder_state(self):
        """The reminder's keys of the defaults store (start-up keeps others there too)."""
        return {k: v for k, v in self.defaults().items()
                if k.startswith(("RateApp_", VERSION + "_RateInfo_"))}

    def recorded(self):
        if not os.path.exists(self.handoffs):
            return []
        with open(self.handoffs) as f:
            return f.read().splitlines()

    def bundle(self, port):
        info = dict(DEFAULT_INFO, EnableUseDebugHost=True)
        config = {"AppExInfo": {"DebugServerAddress": "http://127.0.0.1:%d" % port,
                                "enableNativeRate": True}}
        return self.make_bundle(info=info, config=config)

    def start_with_answers(self, bundle, answers=()):
        """Starts the shell; its dialogs take the given button answers in order."""
        answers_file = os.path.join(self.root, "answers-%d.json" % len(self.shells))
        with open(answers_file, "w") as f:
            json.dump([{"button": b} for b in answers], f)
        return self.start(bundle, extra_env={"ORIOLE_TEST_DIALOGS": answers_file,
                                             "no_proxy": "127.0.0.1", "NO_PROXY": "127.0.0.1"})

    def counted(self, n):
        wait_until(lambda: self.defaults().get(RUN_TIMES) == n, what="%s = %d" % (RUN_TIMES, n))

    def assert_no_alert(self, shell, settle=1.5):
        time.sleep(settle)  # the timer (0 s) would have fired by now
        self.assertFalse([l for l in shell.lines() if "dialog:" in l or "button = " in l])

    def test_query_counter_alert_rate_app_and_dont_remind(self):
        service = Service(json.dumps({"enableRate": True, "maxRunTimes": 0, "startRunningSecs": 0,
                                      "ReviewURL": REVIEW_URL}))
        self.addCleanup(service.close)
        self.write_defaults({"RateApp_enableInNoSandbox": True})
        bundle = self.bundle(service.port)

        # First start: the query goes out; the start is counted, no alert yet.
        before = time.time()
        shell = self.start_with_answers(bundle)
        wait_until(lambda: service.paths, what="the query")
        path = service.paths[0]
        prefix = ("/services/get_enable_rate?appName=E2E%20App&version=1.0&app_name=E2E%20App"
                  "&user_id=&token=&expire=&_=")
        self.assertTrue(path.startswith(prefix), path)
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query, keep_blank_values=True)
        self.assertEqual({k: v for k, v in query.items() if k != "_"},
                         {"appName": ["E2E App"], "version": ["1.0"], "app_name": ["E2E App"],
                          "user_id": [""], "token": [""], "expire": [""]})
        self.assertRegex(query["_"][0], r"^\d+\.\d{6}$")
        self.assertLessEqual(abs(float(query["_"][0]) - before), 60)
        self.counted(1)
        self.assert_no_alert(shell)
        shell.stop()

        # Second start: the counter (1) passed maxRunTimes (0): the alert shows; "Rate App"
        # opens the review page itself.
        shell = self.start_with_answers(bundle, ["Rate App"])
        shell.wait_log(re.escape('dialog: {"buttons":["Rate App","Remind Later"],"kind":"alert",'
                                 '"message":"Your evaluation, our motivation.","title":"%s"}'
                                 % TITLE), timeout=40)
        shell.wait_log(r"button = 0$")
        wait_until(lambda: self.recorded() == [REVIEW_URL], what="the review page")
        wait_until(lambda: self.defaults().get(CLICK_RATE) is True, what="ClickRate")
        self.assertEqual(self.defaults()[RUN_TIMES], 2)
        self.assertIs(self.defaults()[CLICK_DONT_REMIND], False)
        shell.stop()

        # Third start: after "Rate App" the alert also offers "Don't remind".
        shell = self.start_with_answers(bundle, ["Don't remind"])
        shell.wait_log(re.escape('"buttons":["Rate App","Remind Later","Don\'t remind"]'),
                       timeout=40)
        shell.wait_log(r"button = 2$")
        wait_until(lambda: self.defaults().get(CLICK_DONT_REMIND) is True, what="ClickDontRemid")
        shell.stop()

        # Fourth start: counted, but no alert any more; nothing else opened.
        shell = self.start_with_answers(bundle, ["Rate App"])
        self.counted(4)
        self.assert_no_alert(shell)
        self.assertEqual(self.recorded(), [REVIEW_URL])

    def test_bad_answer_and_server_down_change_nothing(self):
        # A start already counted: an enabled answer would show the alert now.
        stored = {"RateApp_enableInNoSandbox": True, RUN_TIMES: 1}
        self.write_defaults(stored)
        service = Service("<html>maintenance</html>")
        bundle = self.bundle(service.port)
        shell = self.start_with_answers(bundle, ["Rate App"])
        wait_until(lambda: service.paths, what="the query")
        shell.wait_log(r"rate reminder: the answer is no JSON")
        self.assert_no_alert(shell)
        self.assertEqual(self.reminder_state(), stored)
        shell.stop()

        # Nobody listens on the port any more: connection refused, logged (by the agent helper's
        # route, or the direct request's without a helper), nothing counted.
        service.close()
        shell = self.start_with_answers(bundle, ["Rate App"])
        shell.wait_log(r"(--STHTTPRequest error|agentHelper info =) .*(?i:refused)", timeout=40)
        self.assert_no_alert(shell, settle=0.5)
        self.assertEqual(self.reminder_state(), stored)
        self.assertEqual(self.recorded(), [])

    def test_faq_opens_web_pages_and_mail_links_only(self):
        # A start already counted and maxRunTimes 0: the alert shows at once; "FAQ" is pressed.
        # Mail links go to the recording handler too.
        self.install_recording_handler(
            "fake-browser", ["x-scheme-handler/http", "x-scheme-handler/https",
                             "x-scheme-handler/mailto"], self.handoffs)
        cases = [("https://example.com/faq", True),
                 ("mailto:help@example.com", True),
                 ("file:///etc/passwd", False),
                 ("javascript:alert(1)", False),
                 ("data:text/html,faq", False)]
        opened = []
        for url, opens in cases:
            with self.subTest(url=url):
                self.write_defaults({"RateApp_enableInNoSandbox": True, RUN_TIMES: 1})
                service = Service(json.dumps({"enableRate": True, "maxRunTimes": 0,
                                              "startRunningSecs": 0, "ReviewURL": REVIEW_URL,
                                              "FAQURL": url}))
                self.addCleanup(service.close)
                shell = self.start_with_answers(self.bundle(service.port), ["FAQ"])
                shell.wait_log(r"button = 2$", timeout=40)
                if opens:
                    opened.append(url)
                    wait_until(lambda: self.recorded() == opened, what=url + " opened")
                else:
                    shell.wait_log(re.escape("rate reminder: %s is no web page or mail address; "
                                             "nothing opened" % url))
                    time.sleep(0.5)
                    self.assertEqual(self.recorded(), opened)
                shell.stop()


if __name__ == "__main__":
    unittest.main()
