"""oriole.window.openFile / saveFile: the real GTK file chooser configured, shown, logged by the
dialog layer and answered through ORIOLE_TEST_DIALOGS; the answers the page's callback gets."""

import json
import os
import unittest

from harness import ShellTestCase

# Calls the operation with the options (as JSON text) and answers what the callback received
# (null when it was not called): the callback runs before the call returns.
CALL = ("(() => { let got = null; window.__cb = (a) => { got = a; };"
        " oriole.window.%s(%s); return got; })()")

ALERT_MESSAGE = ("Your call params types(Allow Files Ext) and typesDescript(Allow Files Ext "
                 "description) array count must is edqual...")
PNG = "*.[pP][nN][gG]"
JPG = "*.[jJ][pP][gG]"


class Panels(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.files = os.path.join(self.root, "files")
        self.folder = os.path.join(self.files, "folder")
        os.makedirs(os.path.join(self.folder, "inner"))
        for name, size in (("a.png", 5), ("c.png", 7), ("b.jpg", 3), ("old.png", 3)):
            with open(os.path.join(self.files, name), "w") as f:
                f.write("x" * size)
        with open(os.path.join(self.folder, "inner", "ten"), "w") as f:
            f.write("0123456789")

    def path(self, name):
        return os.path.join(self.files, name)

    def run_cases(self, cases):
        """cases: (operation, options, scripted answers, check(answer, dialogs, filters))."""
        answers = os.path.join(self.root, "answers.json")
        with open(answers, "w") as f:
            json.dump([a for _, _, scripted, _ in cases for a in scripted], f)
        shell = self.start_loaded(self.make_bundle(), extra_env={"ORIOLE_TEST_DIALOGS": answers})
        for number, (operation, options, scripted, check) in enumerate(cases):
            with self.subTest(case=number, operation=operation, options=options):
                start = len(shell.lines())
                options = dict(options, callback="__cb")
                answer = shell.command(
                    "eval " + CALL % (operation, json.dumps(json.dumps(options))), timeout=90)
                self.assertNotIn("error", answer)
                # The console line comes after every dialog line of the call.
                marker = "panel case %d done" % number
                shell.command("eval console.log(%s), 0" % json.dumps(marker))
                shell.wait_log(marker, timeout=30)
                lines = shell.lines()[start:]
                dialogs = [json.loads(l.split("dialog: ", 1)[1]) for l in lines
                           if "dialog: " in l]
                filters = [json.loads(l.split("dialog filter: ", 1)[1]) for l in lines
                           if "dialog filter: " in l]
                check(answer["result"], dialogs, filters)
        return shell

    def record(self, path, **extra):
        name = os.path.basename(path)
        stem, dot, ext = name.rpartition(".")
        record = {
            "filePath": path, "fileUrl": "file://" + path, "fileName": name,
            "fileNameWithoutExtension": stem if dot else name, "extension": ext if dot else "",
            "isReadable": True, "isWritable": True, "isExecutable": os.path.isdir(path),
            "isDeletable": True, "isFile": os.path.isfile(path), "isDir": os.path.isdir(path),
        }
        record.update(extra)
        return record

    def test_open_panels_by_their_options(self):
        a, b, c = self.path("a.png"), self.path("b.jpg"), self.path("c.png")
        files = self.files

        def chooser(dialogs):
            found = [d for d in dialogs if d.get("kind") == "open"]
            self.assertEqual(len(found), 1, dialogs)
            return found[0]

        def only_png(answer, dialogs, filters):
            self.assertEqual(answer, {"success": True, "parentDir": files, "filesCount": 1,
                                      "filesArray": [self.record(a, fileSize=5,
                                                                 fileSizeStr="0.1KB")]})
            shown = chooser(dialogs)
            self.assertEqual(shown["filter"], {"name": "png", "patterns": [PNG]})
            self.assertEqual(shown["filters"], [])
            self.assertEqual((shown["action"], shown["title"], shown["prompt"]),
                             ("open", "Open", "_Open"))
            self.assertFalse(shown["multiple"] or shown["createFolders"])
            self.assertNotIn("formats", shown)

        def refused(answer, dialogs, filters):
            self.assertEqual(answer, {"success": False})
            self.assertIn({"kind": "refused", "file": b}, dialogs)

        def every_type(answer, dialogs, filters):
            self.assertEqual(answer["filesArray"][0]["filePath"], b)
            self.assertIsNone(chooser(dialogs)["filter"])

        def second_format(expected_file):
            def check(answer, dialogs, filters):
                shown = chooser(dialogs)
                self.assertEqual(shown["formats"], ["PNG File (.png)", "JPG File (.jpg)"])
                self.assertEqual(shown["format"], 0)
                self.assertEqual(shown["caption"], "File Format:")
                self.assertEqual(shown["filter"]["patterns"], [PNG, JPG])
                # Choosing the second entry narrows the chooser to jpg files.
                self.assertEqual(filters, [{"name": "jpg", "patterns": [JPG]}])
                if expected_file:
                    self.assertEqual(answer["filesArray"][0]["filePath"], expected_file)
                else:
                    self.assertEqual(answer, {"success": False})
                    self.assertIn({"kind": "refused", "file": a}, dialogs)
            return check

        def warned(answer, dialogs, filters):
            self.assertEqual(answer, {"success": False})
            self.assertEqual(dialogs[0], {"kind": "alert", "title": "", "buttons": ["Confirm"],
                                          "message": "API Use Warning",
                                          "informative": ALERT_MESSAGE})
            shown = chooser(dialogs)
            self.assertEqual(shown["formats"], ["Images (.png,.jpg)"])
            self.assertEqual(shown["caption"], "Kinds")
            self.assertEqual(shown["filter"]["patterns"], [PNG])

        def folder_chooser(answer, dialogs, filters):
            self.assertEqual(answer, dict(self.record(self.folder, fileSize=0,
                                                      fileSizeStr="0.1KB",
                                                      parentDir=files), success=True))
            shown = chooser(dialogs)
            self.assertEqual(shown["action"], "select-folder")
            self.assertEqual(shown["directory"], files)

        def files_and_folders(answer, dialogs, filters):
            self.assertEqual(answer["filesArray"][0]["filePath"], self.folder)
            self.assertEqual(answer["filesArray"][0]["fileSize"], 10)
            self.assertEqual(chooser(dialogs)["action"], "open")

        def several(answer, dialogs, filters):
            self.assertEqual(answer["filesCount"], 2)
            self.assertEqual(sorted(r["filePath"] for r in answer["filesArray"]), [a, c])
            self.assertTrue(all("parentDir" not in r for r in answer["filesArray"]))
            shown = chooser(dialogs)
            self.assertTrue(shown["multiple"] and shown["createFolders"])
            self.assertEqual((shown["title"], shown["prompt"], shown["message"]),
                             ("Pick two", "Take", "Both pictures"))
            self.assertEqual(shown["filters"], [{"name": "png", "patterns": [PNG]},
                                                {"name": "All Files", "patterns": ["*"]}])

        def cancelled(answer, dialogs, filters):
            self.assertEqual(answer, {"success": False})
            # A directory that does not exist leaves the chooser's own start folder.
            self.assertNotIn("directory", chooser(dialogs))

        self.run_cases([
            ("openFile", {"types": "png"}, [{"files": [a]}], only_png),
            ("openFile", {"types": "png"}, [{"files": [b]}], refused),
            ("openFile", {"types": ["*.*"]}, [{"files": [b]}], every_type),
            ("openFile", {"types": ["png", "jpg"], "enableFileFormatCombox": True},
             [{"format": 1, "files": [b]}], second_format(b)),
            ("openFile", {"types": ["png", "jpg"], "enableFileFormatCombox": True},
             [{"format": 1, "files": [a]}], second_format(None)),
            ("openFile", {"types": ["png"], "enableFileFormatCombox": True, "lable": "Kinds",
                          "typesDescript": [{"name": "Images", "extensions": ["png", "jpg"]}]},
             [{"button": "Confirm"}, {"cancel": True}], warned),
            ("openFile", {"canChooseFiles": False, "canChooseDir": True, "compatible": True,
                          "directory": files},
             [{"files": [self.folder]}], folder_chooser),
            ("openFile", {"canChooseDir": True, "calculateDirSize": True},
             [{"files": [self.folder]}], files_and_folders),
            ("openFile", {"types": ["png"], "allowMulSelection": True, "canCreateDir": True,
                          "allowOtherFileTypes": True, "title": "Pick two", "prompt": "Take",
                          "panelMessage": "Both pictures", "directory": files},
             [{"files": [a, c]}], several),
            ("openFile", {"directory": files + "/missing"}, [{"cancel": True}], cancelled),
        ])

    def test_save_panels_by_their_options(self):
        old, fresh = self.path("old.png"), self.path("new.png")

        def chooser(dialogs):
            found = [d for d in dialogs if d.get("kind") == "save"]
            self.assertEqual(len(found), 1, dialogs)
            return found[0]

        def saved(path):
            return {"success": True, "filePath": path, "fileUrl": "file://" + path,
                    "fileName": os.path.basename(path),
                    "fileNameWithoutExtension": os.path.basename(path)[:-4],
                    "extension": "png"}

        def star_type(answer, dialogs, filters):
            self.assertEqual(answer, saved(fresh))
            shown = chooser(dialogs)
            self.assertEqual(shown["formats"], ["png file(.png)", "* file(.*)"])
            self.assertEqual(shown["name"], "Undefined")
            self.assertTrue(shown["confirmsReplace"] and shown["createFolders"])
            self.assertEqual((shown["action"], shown["prompt"]), ("save", "_Save"))
            # "*" stands for every file.
            self.assertEqual(shown["filter"], {"name": "All Files", "patterns": ["*"]})

        def all_files_entry(answer, dialogs, filters):
            self.assertEqual(answer, {"success": False})
            shown = chooser(dialogs)
            self.assertEqual(shown["formats"], ["png file(.png)", "All Files(.*)"])
            self.assertEqual(shown["filter"]["patterns"], [PNG])
            self.assertEqual(shown["name"], "picture.png")
            self.assertEqual(shown["directory"], self.files)
            # The trailing entry has no type: it allows every file.
            self.assertEqual(filters, [{"name": "All Files", "patterns": ["*"]}])

        def replaced(answer, dialogs, filters):
            self.assertEqual(answer, saved(old))
            self.assertEqual([d["kind"] for d in dialogs], ["save", "replace"])
            self.assertEqual(dialogs[1]["buttons"], ["Cancel", "Replace"])
            self.assertFalse(os.path.exists(old))

        def kept(answer, dialogs, filters):
            self.assertEqual(answer, {"success": False})
            self.assertEqual([d["kind"] for d in dialogs], ["save", "replace"])
            self.assertTrue(os.path.exists(self.path("c.png")))

        self.run_cases([
            ("saveFile", {"types": ["png", "*"]}, [{"files": [fresh]}], star_type),
            ("saveFile", {"types": "png", "fileName": "picture.png", "directory": self.files},
             [{"format": 1}], all_files_entry),
            # Replacing asks first; refused, the chooser stays and takes the next answer.
            ("saveFile", {"types": "png"}, [{"files": [self.path("c.png")]}, {"button": "Cancel"},
                                            {"cancel": True}], kept),
            ("saveFile", {"types": "png"}, [{"files": [old]}, {"button": "Replace"}], replaced),
        ])

    def test_saved_names_follow_the_allowed_types(self):
        def saved(name, kinds=("save",)):
            path = self.path(name)
            stem, dot, ext = name.rpartition(".")
            stem, ext = (stem, ext) if dot else (name, "")

            def check(answer, dialogs, filters):
                self.assertEqual(answer, {"success": True, "filePath": path,
                                          "fileUrl": "file://" + path, "fileName": name,
                                          "fileNameWithoutExtension": stem, "extension": ext})
                self.assertEqual([d["kind"] for d in dialogs], list(kinds))
                refusals = [d for d in dialogs if d["kind"] == "extension"]
                for refusal in refusals:
                    self.assertEqual(refusal["message"], "You cannot save this file with the "
                                     "extension \u201c.jpg\u201d at the end of the name.")
                    self.assertEqual(refusal["informative"],
                                     "The required extension is \u201c.png\u201d.")
            return check

        png, both = {"types": ["png"]}, {"types": ["png", "jpg"]}
        typed = lambda name, **extra: dict({"files": [self.path(name)]}, **extra)
        self.run_cases([
            # (options, what the user types, then later answers) -> the name answered
            ("saveFile", png, [typed("noext")], saved("noext.png")),
            ("saveFile", both, [typed("noext")], saved("noext.png")),
            ("saveFile", both, [typed("noext", format=1)], saved("noext.jpg")),
            ("saveFile", both, [typed("pic.JPG")], saved("pic.JPG")),
            ("saveFile", png, [typed("noext", format=1)], saved("noext")),  # "All Files(.*)"
            ("saveFile", dict(png, allowOtherFileTypes=True), [typed("other.jpg")],
             saved("other.jpg")),
            # Another extension is refused; the chooser stays up for another name.
            ("saveFile", png, [typed("other.jpg"), {"button": "OK"}, typed("other")],
             saved("other.png", ("save", "extension"))),
            # The name made is the one whose replacement is asked for.
            ("saveFile", png, [typed("old"), {"button": "Replace"}],
             saved("old.png", ("save", "replace"))),
        ])
        self.assertFalse(os.path.exists(self.path("old.png")))

    def test_bad_options_never_show_a_panel_nor_stop_the_shell(self):
        junk = [
            {"types": {"png": 1}}, {"canChooseDir": [1]}, {"title": {"t": 1}},
            {"typesDescript": {"name": "x"}}, {"fileTypes": [["png"]]},
        ]
        cases = [("openFile", options, [], self.nothing_shown) for options in junk]
        cases += [("saveFile", {"fileName": [1, 2]}, [], self.nothing_shown)]
        # Nested junk in descriptions is skipped; the panel still shows.
        cases += [("openFile", {"types": "png", "enableFileFormatCombox": 1, "typesDescript": [
            {"name": {"n": 1}, "extensions": ["png"]}, {"name": "N", "extensions": [[1], 2]},
            [1, [2]], "Text"]}, [{"button": "Confirm"}, {"cancel": True}], self.junk_entries)]
        shell = self.run_cases(cases)
        self.assertEqual(shell.eval("typeof oriole.window.openFile"), "function")
        self.assertIsNone(shell.proc.poll())

    def nothing_shown(self, answer, dialogs, filters):
        self.assertIsNone(answer)
        self.assertEqual(dialogs, [])

    def junk_entries(self, answer, dialogs, filters):
        self.assertEqual(answer, {"success": False})
        self.assertEqual(dialogs[0]["kind"], "alert")  # one type, four entries
        self.assertEqual(dialogs[1]["formats"], [
            '{"extensions":["png"],"name":{"n":1}}', '{"extensions":[[1],2],"name":"N"}',
            "[1,[2]]", "Text"])


if __name__ == "__main__":
    unittest.main()
