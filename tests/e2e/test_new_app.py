"""./x new: the app it makes runs at once, and its page awaits an open panel through the
promise module and gets the chosen file's record."""

import json
import os
import subprocess
import types
import unittest

from harness import ShellTestCase, wait_for

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))


class NewApp(ShellTestCase):
    def make_app(self, name):
        made = subprocess.run([os.path.join(ROOT, "x"), "new", name, self.root],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(0, made.returncode, made.stderr)
        return types.SimpleNamespace(path=os.path.join(self.root, name + ".app"))

    def test_the_new_page_awaits_open_file_and_gets_the_record(self):
        bundle = self.make_app("Notes")
        chosen = os.path.join(self.root, "chosen.txt")
        with open(chosen, "w") as f:
            f.write("twelve bytes")
        answers = os.path.join(self.root, "answers.json")
        with open(answers, "w") as f:
            json.dump([{"files": [chosen]}], f)
        shell = self.start_loaded(bundle, extra_env={"ORIOLE_TEST_DIALOGS": answers})
        # The page's own script ran: it read the app's name through the bridge.
        wait_for(shell, "document.getElementById('name').textContent", "Notes 0.1.0")
        shell.eval("window.__record = undefined; openOne().then("
                   "r => { window.__record = r; }, e => { window.__record = String(e); }), 0")
        wait_for(shell, "window.__record !== undefined", True)
        record = shell.eval("window.__record")
        self.assertIsInstance(record, dict, record)
        self.assertEqual(chosen, record["filePath"])
        self.assertEqual(12, record["fileSize"])
        # The promise's callback name was removed once answered.
        self.assertEqual([], shell.eval(
            "Object.keys(globalThis).filter(k => k.startsWith('__orioleAnswer'))"))

    def test_a_taken_name_or_a_bad_name_is_refused_clearly(self):
        self.make_app("Twice")
        for name, expected in (("Twice", "already exists"), ("../out", "the name must")):
            with self.subTest(name=name):
                made = subprocess.run([os.path.join(ROOT, "x"), "new", name, self.root],
                                      capture_output=True, text=True, timeout=60)
                self.assertNotEqual(0, made.returncode)
                self.assertIn(expected, made.stderr)
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(self.root), "out.app")))


if __name__ == "__main__":
    unittest.main()
