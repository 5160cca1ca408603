"""Local settings and printing end to end: property-list files, user defaults, the print dialog
and PDF files, and another application's facts."""

import json
import os
import plistlib
import shutil
import subprocess
import time
import unittest

from harness import ShellTestCase, wait_for

PAGE = """<!doctype html><html><body><h1>Quarterly notes for printing</h1><script>
window.answers = [];
window.cb = (a) => answers.push(a);
</script></body></html>"""


class LocalSettings(ShellTestCase):
    def call(self, shell, operation, options):
        before = shell.eval("answers.length")
        returned = shell.eval("oriole.window.%s(%s)" % (
            operation, json.dumps(json.dumps(dict(options, callback="cb")))))
        wait_for(shell, "answers.length", before + 1)
        return shell.eval("answers[%d]" % before), returned

    def test_property_lists_and_user_defaults(self):
        shell = self.start_loaded(self.make_bundle(page=PAGE))
        plist = os.path.join(self.root, "settings.plist")
        info = {"theme": "dark", "size": 12, "ratio": 1.5, "on": False, "list": ["a", 2],
                "nested": {"k": "v"}}
        cases = [
            # (operation, options, the answer expected)
            ("saveAppInfoToLocal", {"filePath": plist, "appInfo": info}, {"success": True}),
            ("getAppInfoFromLocal", {"filePath": plist}, {"success": True, "result": info}),
            ("saveAppInfoToLocal", {"filePath": plist, "appInfo": "text"},
             {"success": False, "error": "data format type is error."}),
            ("saveAppInfoToLocal", {"filePath": plist, "appInfo": {"n": None}},
             {"success": False, "error": "file save error."}),
            ("saveAppInfoToLocal", {"filePath": os.path.join(self.root, "no", "x.plist"),
                                    "appInfo": {}},
             {"success": False, "error": "file save error."}),
            ("getAppInfoFromLocal", {"filePath": os.path.join(self.root, "missing.plist")},
             {"success": False, "error": "file is not exists."}),
            ("setInfoToUserDefaults", {"key": "theme", "value": "dark"}, {"success": True}),
            ("getInfoFromUserDefaults", {"key": "theme"}, {"success": True, "result": "dark"}),
            ("setInfoToUserDefaults", {"key": "flag", "value": False}, {"success": True}),
            ("getInfoFromUserDefaults", {"key": "flag"}, {"success": True, "result": False}),
            ("setInfoToUserDefaults", {"key": "theme"},
             {"success": False, "error": "key and value can't empty!"}),
            ("getInfoFromUserDefaults", {"key": ""},
             {"success": False, "error": "key can't empty!"}),
            ("removeItemFromUserDefaults", {"key": "never"},
             {"success": False, "error": "map key value no found!"}),
            ("removeItemFromUserDefaults", {"key": "theme"}, {"success": True}),
            ("getInfoFromUserDefaults", {"key": "theme"},
             {"success": False, "error": "map key value no found!"}),
        ]
        for operation, options, expected in cases:
            with self.subTest(operation=operation, options=options):
                answer, _ = self.call(shell, operation, options)
                self.assertEqual(answer, expected)
        # The file is an XML property list another reader takes as the same object.
        with open(plist, "rb") as f:
            text = f.read()
        self.assertTrue(text.startswith(b"<?xml"), text[:40])
        self.assertEqual(plistlib.loads(text), info)
        # The launch times live in the same store.
        answer, _ = self.call(shell, "getInfoFromUserDefaults", {"key": "sys_lastLaunchTime"})
        self.assertTrue(answer["success"])

    def test_other_application_facts_are_answered_and_returned(self):
        shell = self.start_loaded(self.make_bundle(page=PAGE))
        answer, returned = self.call(shell, "getOtherAppInfo",
                                     {"path": os.path.join(self.root, "missing.app")})
        self.assertEqual(answer, {"success": False})
        self.assertEqual(json.loads(returned), {"success": False})
        other = self.make_bundle()
        answer, returned = self.call(shell, "getOtherAppInfo", {"path": other.path})
        self.assertEqual(json.loads(returned), answer)


@unittest.skipUnless(shutil.which("pdftotext"), "pdftotext (poppler-utils) is not installed")
class Printing(ShellTestCase):
    def test_the_page_prints_into_a_pdf_with_its_text(self):
        pdf = os.path.join(self.root, "page.pdf")
        dialog_pdf = os.path.join(self.root, "from dialog.pdf")
        answers = os.path.join(self.root, "answers.json")
        with open(answers, "w") as f:
            json.dump([{"cancel": True}, {"button": "Print", "file": dialog_pdf}], f)
        shell = self.start_loaded(self.make_bundle(page=PAGE),
                                  extra_env={"ORIOLE_TEST_DIALOGS": answers})
        call = lambda op, options: shell.eval("oriole.window.%s(%s), 0" % (
            op, json.dumps(json.dumps(dict(options, callback="cb")))))
        call("printToPDF", {"filePath": "file://" + pdf})
        wait_for(shell, "answers.length", 1, timeout=60)
        self.assertEqual(shell.eval("answers[0]"), {"success": True})
        text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout
        self.assertIn("Quarterly notes for printing", text)

        # No file could be written: the answer says so.
        call("printToPDF", {"filePath": os.path.join(self.root, "no", "such", "dir.pdf")})
        wait_for(shell, "answers.length", 2, timeout=60)
        self.assertFalse(shell.eval("answers[1].success"))
        self.assertTrue(shell.eval("answers[1].error"))

        # The print dialog: cancelled, then printed; each answered once handled.
        call("print", {})
        wait_for(shell, "answers.length", 3, timeout=60)
        call("print", {})
        wait_for(shell, "answers.length", 4, timeout=60)
        self.assertEqual(shell.eval("answers.slice(2)"), [{"success": True}] * 2)
        self.assertTrue(os.path.getsize(dialog_pdf) > 0)
        dialogs = [l for l in shell.lines() if '"kind":"print"' in l]
        self.assertEqual(len(dialogs), 2)


if __name__ == "__main__":
    unittest.main()


KILL_PAGE = """<!doctype html><html><body><script>
const big = (tag) => ({tag, rows: Array.from({length: 400}, (_, i) => tag + i)});
let n = 0;
function writeForever(plist) {
  const tag = n++ % 2 ? "new" : "old";
  oriole.window.saveAppInfoToLocal(JSON.stringify({filePath: plist, appInfo: big(tag)}));
  oriole.window.setInfoToUserDefaults(JSON.stringify({key: "rows", value: big(tag)}));
  setTimeout(() => writeForever(plist), 0);
}
window.start = (plist) => { writeForever(plist); return 0; };
</script></body></html>"""


class KilledWhileWriting(ShellTestCase):
    def test_files_are_whole_after_the_shell_is_killed_in_the_middle_of_writes(self):
        # ORIOLE_KILLS raises the count for a longer run (1,000 was run once by hand).
        kills = int(os.environ.get("ORIOLE_KILLS", "8"))
        bundle = self.make_bundle(page=KILL_PAGE)
        plist = os.path.join(self.root, "kept.plist")
        wanted = lambda tag: {"tag": tag, "rows": [tag + str(i) for i in range(400)]}
        rng = __import__("random").Random(7)
        for round_ in range(kills):
            shell = self.start_loaded(bundle)
            shell.eval("start(%s)" % json.dumps(plist))
            time.sleep(rng.uniform(0.05, 0.4))
            shell.stop()  # SIGKILL
            with self.subTest(round=round_):
                if os.path.exists(plist):
                    with open(plist, "rb") as f:
                        self.assertIn(plistlib.load(f), (wanted("old"), wanted("new")))
                defaults = os.path.join(shell.env["XDG_CONFIG_HOME"], "org.oriole.E2E",
                                        "defaults.json")
                with open(defaults) as f:
                    stored = json.load(f)
                if "rows" in stored:
                    self.assertIn(stored["rows"], (wanted("old"), wanted("new")))
            self.shells.remove(shell)
