"""Answers to the page: callbacks from any thread, DOM events and kept script functions."""

import time
import unittest

from harness import ShellTestCase, wait_for

PAGE = """<!doctype html><html><body><script>
window.got = [];
window.events = [];
function onTick(arg) { got.push(arg.i); }
document.addEventListener('orientationchange',
  (e) => events.push([e.type, e.bubbles, e.cancelable]));
document.addEventListener('custom', (e) => events.push(['custom', e.detail]));
</script></body></html>"""


class Callbacks(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.shell = self.start_loaded(self.make_bundle(page=PAGE))

    def test_ten_thousand_callbacks_from_a_worker_arrive_in_order(self):
        self.shell.eval("oriole.probe.callbackStorm('onTick', 10000)")
        wait_for(self.shell, "got.length", 10000)
        self.assertTrue(self.shell.eval("got.every((v, i) => v === i)"))

    def test_main_thread_callbacks_run_before_the_call_returns(self):
        self.shell.eval("window.log = []; window.cb = (v) => log.push(typeof v === 'object' && v ? v.i : v);"
                        " window.calls = (v) => log.push(oriole.path.getFileName('x/' + v));"
                        " window.inner = document.createElement('iframe');"
                        " document.body.appendChild(inner); 0")
        cases = [
            ("one callback", "oriole.probe.callBack('cb', 'one')", ["one"]),
            ("several, in order", "oriole.probe.evaluateDirect('cb', 3)", [0, 1, 2]),
            ("a callback that calls the bridge", "oriole.probe.callBack('calls', 'y.txt')",
             ["y.txt"]),
            ("called from a frame, run in the main frame",
             "inner.contentWindow.oriole.probe.callBack('cb', 'framed')", ["framed"]),
        ]
        for name, call, expected in cases:
            with self.subTest(name):
                got = self.shell.eval("(() => { log.length = 0; log.push('BEFORE'); %s;"
                                      " log.push('AFTER'); return log.slice(); })()" % call)
                self.assertEqual(got, ["BEFORE", *expected, "AFTER"])
        # Callbacks from a worker are queued, in order, as before.
        got = self.shell.eval("(() => { log.length = 0; log.push('BEFORE');"
                              " oriole.probe.callbackStorm('cb', 3); log.push('AFTER');"
                              " return log.slice(); })()")
        self.assertEqual(got, ["BEFORE", "AFTER"])
        wait_for(self.shell, "log.slice()", ["BEFORE", "AFTER", 0, 1, 2])

    def test_a_function_the_page_passed_is_answered_like_a_named_one(self):
        # The answer reaches the function itself; a function passed where a name belongs is
        # not turned into text.
        self.shell.eval("window.fnGot = []; oriole.probe.callBack((v) => fnGot.push(v),"
                        " {k: ['v', 1]}); 0")
        wait_for(self.shell, "fnGot", [{"k": ["v", 1]}])
        self.shell.eval("oriole.probe.callBack(null, 'nothing'); oriole.probe.callBack({}, 'x'); 0")
        time.sleep(0.3)
        self.assertEqual(self.shell.eval("fnGot.length"), 1)

    def test_arguments_never_break_the_call_text(self):
        nasty = ("quote \" apostrophe ' backslash \\ line\u2028para\u2029 </script> "
                 "%s ${x} `tick`")
        self.shell.eval("window.seen = []; window.take = (v) => seen.push(v); 0")
        self.shell.eval("oriole.probe.callBack('take', %s)" % repr_js(nasty))
        self.shell.eval("oriole.probe.callBack('take', {nested: [%s, null, 1.5]})" % repr_js(nasty))
        self.shell.eval("oriole.probe.callBack('', 'nothing')")
        wait_for(self.shell, "seen.length", 2)
        self.assertEqual(self.shell.eval("seen"), [nasty, {"nested": [nasty, None, 1.5]}])

    def test_custom_event_detail_arrives_unchanged(self):
        detail = 'say "hi" at 100% — żółw ✓ & more'
        self.shell.eval("oriole.probe.fireDetail('custom', %s)" % repr_js(detail))
        wait_for(self.shell, "events.length", 1)
        self.assertEqual(self.shell.eval("events[0]"), ["custom", detail])

    def test_window_resize_dispatches_orientationchange(self):
        self.shell.eval("events.length = 0")
        self.shell.command("resize 700 500")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not self.shell.eval("events.length"):
            time.sleep(0.1)
        self.assertEqual(self.shell.eval("events[0]"), ["orientationchange", True, False])

    def test_plugin_notification_from_a_worker_calls_the_page_once(self):
        self.shell.eval("window.plugin = []; window.onPlugin = (d) => plugin.push(d); 0")
        self.shell.eval("oriole.probe.postPluginNotification("
                        "{service: 'svc', passback: 'onPlugin', data: {x: 1, s: 'ok'}})")
        self.shell.eval("oriole.probe.postPluginNotification({service: 'svc', passback: '',"
                        " data: {x: 2}})")
        wait_for(self.shell, "plugin.length", 1)
        time.sleep(0.5)
        self.assertEqual(self.shell.eval("plugin"), [{"x": 1, "s": "ok"}])
        self.shell.wait_log(r"\[MainThread\]##Notice by svc  #####  ")

    def test_kept_function_gets_converted_values_and_answers_text(self):
        self.shell.eval(
            "oriole.probe.keep(function (a, b, c, d) {"
            " window.args = [typeof a, a, typeof b, b, typeof c, c.k, d instanceof Date,"
            " d.getTime(), this === window]; return 'back:' + a; })")
        self.assertEqual(self.shell.command("callkept"), {"result": "back:text"})
        self.assertEqual(self.shell.eval("args"),
                         ["string", "text", "number", 42.5, "object", "v", True,
                          1700000000123, True])


def repr_js(text):
    import json
    return json.dumps(text)


if __name__ == "__main__":
    unittest.main()
