"""oriole.window file operations as a page meets them: answers and direct results over a
fixture tree, safety around links, pipes and bad paths, and the hand-offs to the desktop (a
fake file manager on the private session bus, a fake default application)."""

import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import ShellTestCase

HERE = os.path.dirname(os.path.abspath(__file__))
# The fake file manager needs GDBus from python3-gi, which the system's python has.
SYSTEM_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "python3"

PAGE = ("<!doctype html><html><body><script>"
        "window.answers = []; function cb(a) { answers.push(a); }"
        "</script></body></html>")


def other_file_system(test, path):
    """A fresh folder on another file system than `path` (removed after the test), or None."""
    here = os.stat(path).st_dev
    for candidate in ("/dev/shm", "/run/shm", "/var/tmp", "/tmp"):
        try:
            if os.stat(candidate).st_dev == here:
                continue
            folder = tempfile.mkdtemp(prefix="oriole-e2e-other-", dir=candidate)
        except OSError:
            continue
        test.addCleanup(shutil.rmtree, folder, True)
        return folder
    return None


class FileOperations(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.tree = os.path.join(self.root, "tree")
        for relative, text in {"f.txt": "f", "taken.txt": "taken", "d/in.txt": "in",
                               "logs/a.txt": "", "b.log": "", "c.txt": ""}.items():
            self.write(relative, text)

    def write(self, relative, text, base=None):
        path = os.path.join(base or self.tree, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    def at(self, relative):
        return os.path.join(self.tree, relative)

    def call(self, shell, op, options, timeout=60):
        """Calls oriole.window.<op> with the options as JSON text; answers (direct result,
        callback answers). A direct result of undefined comes back as "undefined"."""
        text = options if isinstance(options, str) else json.dumps(options)
        script = ("(() => { answers = []; const r = oriole.window.%s(%s);"
                  " return [r === undefined ? 'undefined' : r, answers]; })()"
                  % (op, json.dumps(text)))
        answer = shell.command("eval " + script, timeout=timeout)
        if "error" in answer:
            raise AssertionError("eval failed: %s" % answer["error"])
        return answer["result"]

    def fake_handler(self):
        """A default application for files and folders that records what it was given."""
        types = ["inode/directory", "text/plain", "application/octet-stream", "image/png"]
        return self.install_recording_handler("fake-open", types,
                                              os.path.join(self.root, "opened.log"))

    def opened(self, record, count):
        """The items the fake application was given (GIO hands local items over as paths)."""
        return [l[len("file://"):] if l.startswith("file://") else l
                for l in self.read_lines(record, count)]

    def read_lines(self, path, count, timeout=20):
        deadline = time.monotonic() + timeout
        lines = []
        while time.monotonic() < deadline:
            if os.path.exists(path):
                with open(path) as f:
                    lines = f.read().splitlines()
                if len(lines) >= count:
                    break
            time.sleep(0.1)
        return lines

    def test_edge_cases_of_the_operations(self):
        shell = self.start_loaded(self.make_bundle(page=PAGE))
        home_file = self.write("h.txt", "home", base=self.home)
        missing_a, missing_b = self.at("gone-a"), self.at("gone-b")
        cases = [
            # The macro is expanded in the source, not in the destination.
            ("copyFile", {"src": "${HOME}/h.txt", "dest": self.at("${HOME}")},
             "undefined", {"success": True}),
            ("copyFile", {"src": "file://" + self.at("f.txt"), "dest": self.at("f-copy.txt")},
             "undefined", {"success": True}),
            ("moveFile", {"src": self.at("f.txt"), "dest": self.at("taken.txt")},
             "undefined", {"success": False}),
            ("copyFile", {"src": self.at("d"), "dest": self.at("x")}, "undefined",
             {"success": False, "error": "call method error: %s is dirctory" % self.at("d")}),
            ("copyDir", {"src": self.at("f.txt"), "dest": self.at("x")}, "undefined",
             {"success": False, "error": "call method error: %s is file" % self.at("f.txt")}),
            ("copyDir", {"src": self.at("d"), "dest": self.at("d-copy")}, "undefined",
             {"success": True}),
            ("removeDir", {"path": self.at("d")}, True, {"success": True}),
            ("removeFile", {"path": self.at("d")}, False,
             {"success": False, "error": self.at("d") + " is not exists."}),
            ("createDir", {"path": self.at("logs")}, False, {"success": False}),
            ("createDir", {"path": self.at("new/deeper")}, True, {"success": True}),
            ("createEmptyFile", {"path": self.at("new/empty.txt")}, True, {"success": True}),
            ("revealInFinder", {"filePath": [missing_a, missing_b]}, "undefined",
             {"success": False,
              "error": "%s is not exists.;%s is not exists." % (missing_b, missing_a)}),
            ("getFileInfo", {"filePath": self.at("taken.txt")}, "undefined",
             {"success": True, "result": {"fileSize": 5}, "isReadable": True,
              "isWritable": True, "isExecutable": False, "isDeletable": True}),
            ("getFileInfo", {"filePath": "file://" + self.at("taken.txt")}, "undefined",
             {"success": False, "error": "file is not exists."}),
        ]
        for op, options, result, answer in cases:
            with self.subTest(op=op, options=options):
                options = dict(options, callback="cb")
                self.assertEqual(self.call(shell, op, options), [result, [answer]])
        self.assertTrue(os.path.isfile(self.at("${HOME}")))
        with open(self.at("taken.txt")) as f:
            self.assertEqual(f.read(), "taken")
        self.assertTrue(os.path.exists(self.at("f.txt")))
        self.assertTrue(os.path.isfile(self.at("d-copy/in.txt")))
        self.assertTrue(os.path.isfile(home_file))

        result, answers = self.call(shell, "findFile",
                                    {"callback": "cb", "dir": self.tree, "fileName": "log"})
        found = json.loads(result)
        self.assertEqual(answers, [found])
        self.assertTrue(found["success"])
        self.assertEqual(sorted(found["files"]), ["b.log", "logs", "logs/a.txt"])
        # Without a folder the bundle is searched.
        result, _ = self.call(shell, "findFile", {"fileName": "index.html"})
        self.assertEqual(json.loads(result)["files"], ["Contents/Resources/public/index.html"])

    def test_links_loops_pipes_and_bad_paths(self):
        shell = self.start_loaded(self.make_bundle(page=PAGE))
        outside = self.write("keep.txt", "keep", base=os.path.join(self.root, "outside"))
        os.symlink(os.path.dirname(outside), self.at("d/out"))
        os.symlink("..", self.at("d/loop"))
        os.mkfifo(self.at("d/pipe"))
        odd = os.path.join(os.fsencode(self.tree), b"odd-\xff.log")
        with open(odd, "wb") as f:
            f.write(b"odd")

        # A tree with a pipe cannot be copied or moved to another file system: the copy stops
        # at the pipe, takes away what it made and leaves the source whole.
        before = sorted(os.listdir(self.at("d")))
        self.assertEqual(self.call(shell, "copyDir", {"callback": "cb", "src": self.at("d"),
                                                      "dest": self.at("half")}),
                         ["undefined", [{"success": False}]])
        self.assertFalse(os.path.lexists(self.at("half")))
        self.assertEqual(sorted(os.listdir(self.at("d"))), before)
        shm = "/dev/shm/oriole-e2e-%d" % os.getpid()
        if os.path.isdir("/dev/shm") and os.stat("/dev/shm").st_dev != os.stat(self.root).st_dev:
            self.assertEqual(self.call(shell, "moveDir", {"callback": "cb", "src": self.at("d"),
                                                          "dest": shm}),
                             ["undefined", [{"success": False}]])
            self.assertFalse(os.path.lexists(shm))
            self.assertEqual(sorted(os.listdir(self.at("d"))), before)

        # Without the pipe: the loop is copied as a link, and the copy ends.
        os.unlink(self.at("d/pipe"))
        self.assertEqual(self.call(shell, "copyDir", {"callback": "cb", "src": self.at("d"),
                                                      "dest": self.at("d2")}),
                         ["undefined", [{"success": True}]])
        self.assertEqual(os.readlink(self.at("d2/loop")), "..")
        self.assertEqual(os.readlink(self.at("d2/out")), os.path.dirname(outside))
        result, _ = self.call(shell, "findFile", {"dir": self.tree, "fileName": "odd"})
        self.assertEqual(json.loads(result)["files"], ["odd-\ufffd.log"])
        self.assertEqual(self.call(shell, "copyFile", {"callback": "cb", "src": self.tree,
                                                       "dest": self.at("x")})[1][0]["error"],
                         "call method error: %s is dirctory" % self.tree)
        self.assertTrue(self.call(shell, "copyDir", {"src": self.tree,
                                                     "dest": self.tree + "-copy"})[0])
        with open(os.path.join(os.fsencode(self.tree) + b"-copy", b"odd-\xff.log"), "rb") as f:
            self.assertEqual(f.read(), b"odd")

        # Removing the tree removes the link to the outside folder, not what it holds.
        self.assertEqual(self.call(shell, "removeDir", {"callback": "cb", "path": self.at("d2")}),
                         [True, [{"success": True}]])
        self.assertTrue(os.path.isfile(outside))

        # Missing, empty and non-text paths end without an answer; odd ones are answered.
        silent = ['', 'null', '[1]', '{"callback":"cb"}', '{"callback":"cb","src":"","path":""}',
                  '{"callback":"cb","src":5,"path":{},"filePath":[]}']
        for op in ("copyFile", "moveDir", "removeFile", "createDir", "capture", "previewFile"):
            for text in silent:
                with self.subTest(op=op, text=text):
                    result, answers = self.call(shell, op, text)
                    self.assertEqual(answers, [])
                    self.assertIn(result, ("undefined", False))
        # A lone surrogate makes the JSON text one the codec refuses: no options, no answer.
        for path in ["x" * (1 << 20), 'quote"\'\n\\ name', "a\u0000b", "\ud800"]:
            for op in ("copyFile", "removeDir", "previewFile", "revealInFinder"):
                with self.subTest(op=op, path=path[:20]):
                    options = {"callback": "cb", "src": path, "path": path, "filePath": path,
                               "dest": self.at("dest")}
                    result, answers = self.call(shell, op, options)
                    if path == "\ud800":
                        self.assertEqual(answers, [])
                        continue
                    self.assertEqual(len(answers), 1)
                    self.assertFalse(answers[0]["success"])
                    self.assertTrue(answers[0]["error"].endswith(" is not exists."))
        self.assertFalse(os.path.lexists(self.at("dest")))
        self.assertTrue(os.path.isfile(outside))
        self.assertEqual(shell.proc.poll(), None)

    def outside_folder(self, name="outside"):
        """A folder outside the tree with a file and a sub-folder; answers it and a function
        that tells whether it is still whole."""
        keep = self.write("keep.txt", "keep", base=os.path.join(self.root, name))
        deep = self.write("sub/deep.txt", "deep", base=os.path.join(self.root, name))

        def whole():
            return all(os.path.isfile(p) for p in (keep, deep))
        return os.path.dirname(keep), whole

    def test_removal_through_a_trailing_step_removes_the_link_not_its_target(self):
        shell = self.start_loaded(self.make_bundle(page=PAGE))
        outside, whole = self.outside_folder()
        link = self.at("w/link")
        os.makedirs(os.path.dirname(link), exist_ok=True)
        for tail in ("/", "/.", "//", "/./"):
            with self.subTest(tail=tail):
                os.symlink(outside, link)
                # The path names a directory, so removeFile refuses and keeps the link.
                result, answers = self.call(shell, "removeFile",
                                            {"callback": "cb", "path": link + tail})
                self.assertEqual(result, False)
                self.assertTrue(os.path.islink(link))
                self.assertEqual(self.call(shell, "removeDir",
                                           {"callback": "cb", "path": link + tail}),
                                 [True, [{"success": True}]])
                self.assertFalse(os.path.lexists(link))
                self.assertTrue(whole())

    def test_moving_a_link_named_with_a_trailing_step_to_another_file_system(self):
        other = other_file_system(self, self.root)
        if not other:
            self.skipTest("no writable folder on another file system than %s" % self.root)
        shell = self.start_loaded(self.make_bundle(page=PAGE))
        outside, whole = self.outside_folder()
        for tail in ("/", "/."):
            with self.subTest(tail=tail):
                link = self.at("w/link")
                os.makedirs(os.path.dirname(link), exist_ok=True)
                os.symlink(outside, link)
                dest = os.path.join(other, "moved" + str(len(tail)))
                self.assertEqual(self.call(shell, "moveDir",
                                           {"callback": "cb", "src": link + tail, "dest": dest}),
                                 ["undefined", [{"success": True}]])
                self.assertEqual(os.readlink(dest), outside)
                self.assertFalse(os.path.lexists(link))
                self.assertTrue(whole())

    def test_capture_writes_a_png_or_says_why_not(self):
        shell = self.start_loaded(self.make_bundle(page=PAGE))
        shot = self.at("shot.png")
        self.assertEqual(self.call(shell, "capture", {"callback": "cb", "filePath": shot}),
                         ["undefined", [{"success": True}]])
        with open(shot, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        # 1280x1024: the harness's screen.
        with open(shot, "rb") as f:
            header = f.read(24)
        self.assertEqual((int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")),
                         (1280, 1024))
        result, answers = self.call(shell, "capture",
                                    {"callback": "cb", "filePath": self.at("no/folder/s.png")})
        self.assertFalse(answers[0]["success"])
        self.assertIn("No such file", answers[0]["error"])
        self.assertEqual(sorted(n for n in os.listdir(self.tree) if n.startswith("shot")),
                         ["shot.png"])

    def test_reveal_asks_the_file_manager_once_for_all_items(self):
        record = os.path.join(self.root, "file-manager.log")
        manager = subprocess.Popen(
            [SYSTEM_PYTHON, os.path.join(HERE, "fake_file_manager.py"), record],
            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.display.bus_address),
            stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(manager.stdout.readline().strip(), "ready")
            manager.stdout.close()
            shell = self.start_loaded(self.make_bundle(page=PAGE))
            options = {"callback": "cb",
                       "filePath": [self.at("f.txt"), "file://" + self.at("d"), self.at("gone")]}
            self.assertEqual(self.call(shell, "revealInFinder", options),
                             ["undefined", [{"success": True,
                                             "error": self.at("gone") + " is not exists."}]])
            lines = self.read_lines(record, 1)
            self.assertEqual([json.loads(l) for l in lines],
                             [["ShowItems", ["file://" + self.at("f.txt"),
                                             "file://" + self.at("d")]]])
        finally:
            manager.terminate()
            manager.wait(timeout=10)

    def test_reveal_without_a_file_manager_and_preview_open_with_the_default_application(self):
        record = self.fake_handler()
        shell = self.start_loaded(self.make_bundle(page=PAGE))
        self.assertEqual(self.call(shell, "revealInFinder",
                                   {"callback": "cb", "filePath": self.at("logs/a.txt")}),
                         ["undefined", [{"success": True}]])
        self.assertEqual(self.opened(record, 1), [self.at("logs")])
        for op in ("previewFile", "preveiwFile"):
            self.assertEqual(self.call(shell, op, {"callback": "cb",
                                                   "filePath": "file://" + self.at("c.txt")}),
                             ["undefined", [{"success": True}]])
        self.assertEqual(self.opened(record, 3)[1:], [self.at("c.txt")] * 2)
        self.assertEqual(self.call(shell, "previewFile", {"callback": "cb",
                                                          "filePath": self.at("gone")}),
                         ["undefined", [{"success": False,
                                         "error": self.at("gone") + " is not exists."}]])


if __name__ == "__main__":
    unittest.main()
