"""oriole.window.execTask and execBuildInTask in the real shell: plug-in bundles copied from the
build into the test bundle's Contents/PlugIns, their answers and reports, bundles that must not
load, and the exit when an entry point raises."""

import hashlib
import json
import os
import shutil
import time
import types
import unittest

from harness import ShellTestCase, wait_for

PLUGINS = os.environ.get("ORIOLE_PLUGINS_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "plugins")

# run(op, options): the answers the call made to `cb` (during the call: it runs on the main
# thread, so they arrive before it returns). Reports to `onReport` collect in `reports`.
PAGE = """<!doctype html><html><body><script>
window.got = [];
window.reports = [];
function cb(answer) { got.push(answer); }
function onReport(info) { reports.push(info); }
function run(op, options) {
  got.length = 0;
  oriole.window[op](typeof options === 'string' ? options : JSON.stringify(options));
  return got.slice();
}
</script></body></html>"""


class Tasks(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.bundle = self.make_bundle(page=PAGE)
        self.contents = os.path.join(self.bundle.path, "Contents")
        plugins = os.path.join(self.contents, "PlugIns")
        for name in ("Probe", "Greeter", "NotAPlugin"):
            shutil.copytree(os.path.join(PLUGINS, name + ".bundle"),
                            os.path.join(plugins, name + ".bundle"))
        # A plug-in outside the application bundle, and a link to it from inside.
        self.outside = os.path.join(self.root, "outside")
        shutil.copytree(os.path.join(PLUGINS, "Probe.bundle"),
                        os.path.join(self.outside, "Probe.bundle"))
        os.symlink(os.path.join(self.outside, "Probe.bundle"), os.path.join(plugins, "Out.bundle"))
        self.shell = self.start_loaded(self.bundle)

    def run_task(self, op, options):
        return self.shell.eval("run(%s, %s)" % (json.dumps(op), json.dumps(options)))

    def probe(self, **options):
        """The Probe's answer: what it was handed so far."""
        answers = self.run_task("execTask", dict({"taskToolPath": "/PlugIns/Probe.bundle",
                                                  "callback": "cb"}, **options))
        self.assertEqual(len(answers), 1, answers)
        return answers[0]

    def mapped_from(self, folder):
        with open("/proc/%d/maps" % self.shell.proc.pid) as maps:
            return [line for line in maps if folder in line]

    def test_edge_cases(self):
        probe_path = self.contents + "/PlugIns/Probe.bundle"
        before = self.probe()["result"]
        self.assertEqual(before["lastBundlePath"], probe_path)
        self.assertEqual(before["lastLifecycle"], "DodivoDizuDOV")
        self.assertEqual(before["lastPassBack"], "")

        cases = [
            # name, operation, options, expected answer, how many times the context was handed
            ("/plugin/ spelling", "execTask",
             {"taskToolPath": "/plugin/Probe.bundle", "arguments": {"a": [1, "x"]}},
             lambda a: a["result"]["argv"] == {"a": [1, "x"]}, 1),
            ("/Plugin spelling", "execTask",
             {"taskToolPath": "/Plugin/Probe.bundle", "passBack": {"k": 1}},
             lambda a: a["result"]["lastPassBack"] == {"k": 1}, 1),
            ("default class name", "execTask", {"taskToolPath": "/PlugIns/Probe.bundle"},
             lambda a: a["success"] is True and a["result"]["argv"] is None, 1),
            ("runWithArgv returns nothing", "execTask",
             {"taskToolPath": "/PlugIns/Probe.bundle", "arguments": "nothing"},
             lambda a: a == {"success": True, "error": "no execTaskResult"}, 1),
            ("a class that implements nothing", "execTask",
             {"taskToolPath": "/PlugIns/Probe.bundle", "bundleClassName": "Empty"},
             lambda a: a == {"success": True, "error": "no execTaskResult"}, 0),
            ("packageMode app runs nothing", "execTask",
             {"taskToolPath": "/PlugIns/Probe.bundle", "packageMode": "app"},
             lambda a: a == {"success": True}, 0),
            ("callMethod that raises", "execTask",
             {"taskToolPath": "/PlugIns/Probe.bundle", "callMethod": "raise"},
             lambda a: a == {"success": True}, 1),
            ("execBuildInTask without useThread", "execBuildInTask",
             {"className": "ChecksumTask", "callMethod": "sha256", "arguments": {"text": "x"},
              "passBack": "onReport"},
             lambda a: a == {"success": True}, 0),
        ]
        for name, op, options, check, handed in cases:
            with self.subTest(name):
                counts = self.probe()["result"]
                answers = self.run_task(op, dict(options, callback="cb"))
                self.assertEqual(len(answers), 1, answers)
                self.assertTrue(check(answers[0]), answers[0])
                after = self.probe()["result"]
                self.assertEqual(after["delegate"] - counts["delegate"] - 1, handed)
                self.assertEqual(after["lastBundlePath"], probe_path)
        self.shell.wait_log(r"\.\.\. comeon soon-\[Window execTask:\] \[Line \d+\] ")
        time.sleep(0.3)
        self.assertEqual(self.shell.eval("reports"), [])  # the built-in task never ran

        # Every call went to one loaded library; the context was handed on each call.
        loads = [l for l in self.shell.lines() if "loaded plug-in" in l]
        self.assertEqual(len(loads), 1, loads)
        self.assertEqual(len(self.mapped_from("/PlugIns/Probe.bundle/Probe.so")) > 0, True)

        # A raising setter skips the later ones, with the old-bundle log line.
        counts = self.probe()["result"]
        after = self.probe(passBack="raise")["result"]
        self.assertEqual([after[k] - counts[k] for k in ("delegate", "passBack", "lifecycle",
                                                         "bundlePath")], [1, 1, 0, 0])
        self.shell.wait_log("-\\[Window execTask:\\] \\[Line \\d+\\] 使用try..catch 来兼容老bundle")

    def test_the_example_plugin_reports_from_its_own_thread(self):
        answers = self.run_task("execTask", {
            "taskToolPath": "/PlugIns/Greeter.bundle", "bundleClassName": "Greeter",
            "arguments": {"name": "Ada"}, "passBack": "onReport", "callback": "cb"})
        self.assertEqual(answers, [{"success": True, "result": {
            "greeting": "Hello, Ada!", "passBack": "onReport", "lifecycle": "DodivoDizuDOV",
            "bundlePath": self.contents + "/PlugIns/Greeter.bundle"}}])
        answers = self.run_task("execTask", {
            "taskToolPath": "/PlugIns/Greeter.bundle", "bundleClassName": "Greeter",
            "callMethod": "countdown", "arguments": {"from": 3}, "passBack": "onReport",
            "callback": "cb"})
        self.assertEqual(answers, [{"success": True}])
        wait_for(self.shell, "reports",
                 [{"tick": 3}, {"tick": 2}, {"tick": 1}, {"done": True}])
        self.shell.wait_log(r"Notice by Greeter  #####  -\[LibCallbackService "
                            r"taskService:didPassBackInfo:withCallback:\] \[Line 54\] ")

    def test_the_built_in_task_reports_from_the_pool(self):
        answers = self.run_task("execBuildInTask", {
            "className": "ChecksumTask", "callMethod": "sha256", "useThread": True,
            "arguments": {"text": "abc"}, "passBack": "onReport", "callback": "cb"})
        self.assertEqual(answers, [{"success": True}])
        wait_for(self.shell, "reports.length", 1)
        self.assertEqual(self.shell.eval("reports[0]"), {
            "success": True, "method": "sha256", "size": 3,
            "digest": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"})
        # No such class: the "panic" exception is logged and nothing is answered.
        self.assertEqual(self.run_task("execBuildInTask", {"className": "Nope", "useThread": 1,
                                                          "callback": "cb"}), [])
        self.shell.wait_log("execBuildInTask:\\] \\[Line \\d+\\] error = you don’t really want "
                            "to known")

    def test_bad_input_never_loads_from_outside_the_bundle(self):
        cant_find = "can't find \\[%s\\] plugin-\\[Window execTask:\\]"
        cases = [
            ("..", {"taskToolPath": "/../../outside/Probe.bundle"},
             {"success": True}, cant_find % "/\\.\\./\\.\\./outside/Probe\\.bundle"),
            ("absolute", {"taskToolPath": self.outside + "/Probe.bundle"},
             {"success": True}, cant_find % (self.outside + "/Probe\\.bundle")),
            ("no leading slash", {"taskToolPath": "PlugIns/Probe.bundle"},
             {"success": True}, cant_find % "PlugIns/Probe\\.bundle"),
            ("symbolic link out", {"taskToolPath": "/PlugIns/Out.bundle"},
             {"success": True}, cant_find % "/PlugIns/Out\\.bundle"),
            ("NUL byte", {"taskToolPath": "/PlugIns/Probe.bundle\u0000x"},
             {"success": True}, "can't find \\[/PlugIns/Probe\\.bundle"),  # the log stops at NUL
            ("not a plug-in", {"taskToolPath": "/PlugIns/NotAPlugin.bundle"},
             {"success": True}, "error = .*NotAPlugin\\.so is not a plug-in"),
            ("missing class", {"taskToolPath": "/PlugIns/Probe.bundle", "bundleClassName": "Nope"},
             {"success": True, "error": "no execTaskResult"}, None),
            ("wrong-typed option", {"taskToolPath": ["/PlugIns/Probe.bundle"]},
             None, "execTask:\\] \\[Line \\d+\\] oriole::BadValue"),
        ]
        for name, options, expected, log in cases:
            with self.subTest(name):
                answers = self.run_task("execTask", dict(options, callback="cb"))
                self.assertEqual(len(answers), 1, answers)
                if expected is None:
                    self.assertFalse(answers[0]["success"])
                    self.assertIn("taskToolPath of type array", answers[0]["error"])
                else:
                    self.assertEqual(answers[0], expected)
                if log:
                    self.shell.wait_log(log)
        # Not a JSON object at all: no options, so no callback either.
        self.assertEqual(self.run_task("execTask", "{\"callback\":"), [])
        self.assertEqual(self.mapped_from(self.outside), [])
        self.assertIsNone(self.shell.proc.poll())

    def test_an_entry_point_that_raises_ends_the_shell_with_3912(self):
        self.probe()
        script = "run('execTask', %s)" % json.dumps({
            "taskToolPath": "/PlugIns/Probe.bundle", "arguments": "raise", "callback": "cb"})
        self.shell.proc.stdin.write("eval " + script + "\n")
        self.shell.proc.stdin.flush()
        status = self.shell.wait_exit(timeout=60)
        self.assertEqual(status, 3912 & 0xff)
        self.shell.wait_log(r"Can't found 'runWithArgv:' selector, system must exit\.\.\."
                            r"-\[Window execTask:\] \[Line \d+\] ")


class Demo(ShellTestCase):
    def test_the_demo_checksum_card_shows_the_digest_of_its_text(self):
        demo = types.SimpleNamespace(path=os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "demo.app"))
        shell = self.start_loaded(demo)
        text = shell.eval("document.getElementById('checksum-text').value")
        wait_for(shell, "document.getElementById('checksum-out').textContent",
                 "sha256 " + hashlib.sha256(text.encode()).hexdigest())


if __name__ == "__main__":
    unittest.main()
