"""Windows a page opens (window.open, oriole.window.open): closed by their own page, and the
delegate's question when the last shown window of the application closes, whichever it is."""

import json
import os
import time
import unittest

from harness import ShellTestCase, viewable_toplevels

QUESTION = r"-applicationShouldTerminateAfterLastWindowClosed:$"

OPENERS = {
    "window.open": "void window.open('popup.html', 'pop', 'width=300,height=200')",
    "oriole.window.open": "oriole.window.open(JSON.stringify({url: 'public/popup.html'}))",
}


class PageWindows(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.flag = os.path.join(self.root, "close-now")

    def start_with_popup(self, opener, quit_after_last=None):
        # The popup closes itself (window.close()) once the test makes the flag file.
        popup = ("<!doctype html><p>popup</p><script>console.log('popup ready');"
                 "setInterval(() => { if (oriole.path.checkPathIsFile(%s)) window.close(); },"
                 " 100);</script>" % json.dumps(self.flag))
        config = None
        if quit_after_last is not None:
            config = {"AppExInfo": {"enableShouldTerminateAfterLastWindowClosed": quit_after_last}}
        bundle = self.make_bundle(config=config,
                                  files={"Contents/Resources/public/popup.html": popup})
        shell = self.start_loaded(bundle)
        shell.eval(OPENERS[opener] + ", 0")
        shell.wait_log(r"JavaScript console: popup\.html:1: popup ready$")
        self.wait_toplevels(2)
        return shell

    def wait_toplevels(self, count, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if viewable_toplevels(self.display.display) == count:
                return
            time.sleep(0.1)
        self.assertEqual(viewable_toplevels(self.display.display), count)

    def questions(self, shell):
        return [line for line in shell.lines()
                if line.endswith("-applicationShouldTerminateAfterLastWindowClosed:")]

    def test_window_close_in_an_opened_page_closes_its_window(self):
        for opener in OPENERS:
            with self.subTest(opener=opener):
                shell = self.start_with_popup(opener)
                open(self.flag, "w").close()
                self.wait_toplevels(1, timeout=3)
                shell.wait_log(r"a page closed its window: ")
                if opener == "window.open":  # gone for good: the page's handle lets it go
                    deadline = time.monotonic() + 5
                    while (time.monotonic() < deadline and
                           shell.eval("oriole.requestedWindow") is not None):
                        time.sleep(0.1)
                    self.assertIsNone(shell.eval("oriole.requestedWindow"))
                # The main window is still shown: nobody asks about quitting.
                self.assertEqual(self.questions(shell), [])
                self.assertEqual(shell.eval("1 + 1"), 2)
                shell.stop()
                os.remove(self.flag)

    def test_the_last_shown_window_asks_the_delegate_whichever_it_is(self):
        # (opener, how the opened window closes last, enableShouldTerminate...)
        cases = [
            ("window.open", "its page", True),
            ("oriole.window.open", "its close button", True),
            ("window.open", "its close button", False),
            ("oriole.window.open", "its page", False),
        ]
        for opener, closer, quits in cases:
            with self.subTest(opener=opener, closer=closer, quits=quits):
                shell = self.start_with_popup(opener, quit_after_last=quits)
                self.assertFalse(shell.command("close")["visible"])
                time.sleep(0.3)
                self.assertEqual(self.questions(shell), [])  # the opened window is still shown
                if closer == "its page":
                    open(self.flag, "w").close()
                else:
                    shell.proc.stdin.write("close opened\n")  # no answer when the shell quits
                    shell.proc.stdin.flush()
                if quits:
                    self.assertEqual(shell.wait_exit(timeout=30), 0)
                    shell.wait_log(r"App exit$")
                else:
                    shell.wait_log(QUESTION)
                    time.sleep(0.5)
                    self.assertIsNone(shell.proc.poll())
                    self.assertEqual(viewable_toplevels(self.display.display), 0)
                self.assertEqual(len(self.questions(shell)), 1)
                shell.stop()
                if os.path.exists(self.flag):
                    os.remove(self.flag)


if __name__ == "__main__":
    unittest.main()
