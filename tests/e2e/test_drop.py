"""The main web view as a drop destination: real XDND drags from a helper process."""

import json
import os
import re
import subprocess
import time
import unittest
import urllib.parse

from harness import Shell, ShellTestCase, settled_state, wait_for

DRAG_SOURCE = os.environ.get("ORIOLE_DRAG_SOURCE", "")


@unittest.skipUnless(DRAG_SOURCE, "ORIOLE_DRAG_SOURCE names no drag-source helper")
class DropDestination(ShellTestCase):
    def drag(self, shell, mode, items):
        """Drags the items onto the middle of the page; answers the helper's exit status."""
        state = settled_state(shell)
        x, y = state["webViewOrigin"]
        x += state["webView"]["width"] // 2
        y += state["webView"]["height"] - 40
        env = dict(shell.env)
        done = subprocess.run([DRAG_SOURCE, str(x), str(y), mode, *items], env=env,
                              capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout + done.stderr

    def test_drops_reach_the_destination_and_never_navigate(self):
        folder = os.path.join(self.root, "dropped folder")
        os.makedirs(folder)
        document = os.path.join(folder, "notes ü.txt")
        with open(document, "w") as f:
            f.write("x")
        uri = lambda p: "file://" + urllib.parse.quote(p)
        cases = [
            # (what, mode, items, accepted, items delivered)
            ("a file", "uris", [uri(document)], True, [document]),
            ("a folder and a file", "uris", [uri(folder), uri(document)], True,
             [folder, document]),
            ("a web address", "uris", ["https://example.org/a?b=1"], True,
             ["https://example.org/a?b=1"]),
            ("plain text", "text", ["just words"], False, None),
            # The page's own link, dragged from its top-left corner onto the page.
            ("the page's own link", "from", [], True, None),
        ]
        answers = os.path.join(self.root, "answers.json")
        with open(answers, "w") as f:
            f.write("[]")  # the alert a refused drop shows is cancelled
        bundle = self.make_bundle(page='<a href="https://example.org/own" draggable="true" '
                                  'style="position:fixed;left:0;top:0;width:200px;'
                                  'height:60px;display:block">own link</a>')
        shell = self.start_loaded(bundle, extra_env={"ORIOLE_TEST_DIALOGS": answers})
        page = shell.eval("location.href")
        for what, mode, items, accepted, delivered in cases:
            with self.subTest(what):
                before = len(shell.lines())
                if mode == "from":
                    x, y = settled_state(shell)["webViewOrigin"]
                    items = [str(x + 100), str(y + 30)]
                status, output = self.drag(shell, mode, items)
                self.assertEqual(status, 0 if accepted else 1, output)
                new = shell.lines()[before:]
                self.assertTrue(any(line.endswith("[MainWebView draggingEntered:]")
                                    for line in new), new)
                drops = [line for line in new if "drop delivered: " in line]
                if delivered is None:
                    self.assertEqual(drops, [])
                else:
                    self.assertEqual(len(drops), 1, new)
                    self.assertEqual(json.loads(drops[0].split("drop delivered: ", 1)[1]),
                                     delivered)
                self.assertEqual(shell.eval("location.href"), page)
                self.assertEqual(shell.eval("document.readyState"), "complete")


if __name__ == "__main__":
    unittest.main()


DROP_PAGE = """<!doctype html><html><body style="height:100vh"><script>
window.drops = [];
window.app = {dragDropJSCallback: (answer) => drops.push(answer)};
</script></body></html>"""


def recent_uris(shell):
    """The file URIs in the test home's shared recent list, registered by any application."""
    path = os.path.join(shell.env["XDG_DATA_HOME"], "recently-used.xbel")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        text = f.read()
    return [urllib.parse.unquote(m) for m in re.findall(r'<bookmark href="([^"]+)"', text)]


@unittest.skipUnless(DRAG_SOURCE, "ORIOLE_DRAG_SOURCE names no drag-source helper")
class DropsReachThePage(ShellTestCase):
    drag = DropDestination.drag

    def new_dialogs(self, shell, before, count=1, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = [l for l in shell.lines()[before:] if "dialog: " in l]
            if len(found) >= count:
                return found
            time.sleep(0.1)
        raise AssertionError("no dialog; log:\n" + "\n".join(shell.lines()[before:]))

    def test_drops_reach_the_page_by_the_drop_settings(self):
        folder = os.path.join(self.root, "photos")
        os.makedirs(folder)
        files = {}
        for name in ("a.PNG", "b.png", "c.txt"):
            files[name] = os.path.join(self.root, name)
            with open(files[name], "w") as f:
                f.write("12")
        uri = lambda p: "file://" + urllib.parse.quote(p)
        answers = os.path.join(self.root, "answers.json")
        with open(answers, "w") as f:
            json.dump([{"button": "OK"}] * 3, f)
        shell = self.start_loaded(self.make_bundle(page=DROP_PAGE),
                                  extra_env={"ORIOLE_TEST_DIALOGS": answers})
        status, output = self.drag(shell, "uris", [uri(files["c.txt"]), uri(folder)])
        self.assertEqual(status, 0, output)
        wait_for(shell, "drops.length", 1)
        answer = shell.eval("drops[0]")
        self.assertEqual((answer["success"], answer["filesCount"]), (True, 2))
        self.assertEqual([r["filePath"] for r in answer["filesArray"]], [files["c.txt"], folder])
        self.assertEqual([r["isDir"] for r in answer["filesArray"]], [False, True])
        self.assertEqual(answer["filesArray"][1]["fileSize"], 0)

        cases = [
            # (settings, dropped, delivered paths or the alert's text)
            ({"fileTypes": ["png"]}, ["a.PNG"], "Dragging content, the system does not accept"),
            ({"fileTypes": ["png"]}, ["photos"], "Dragging content, the system does not accept"),
            ({"fileTypes": ["png"]}, ["b.png", "a.PNG"], ["b.png"]),
            ({"fileTypes": ["*"], "enableFile": False, "enableDir": False}, ["c.txt", "photos"],
             "Does not support drag and drop files or directories"),
        ]
        paths = dict(files, photos=folder)
        for settings, dropped, expected in cases:
            with self.subTest(settings=settings, dropped=dropped):
                shell.eval("oriole.window.setDragDropConfig(%s), drops.length = 0"
                           % json.dumps(json.dumps(settings)))
                before = len(shell.lines())
                status, output = self.drag(shell, "uris", [uri(paths[n]) for n in dropped])
                if isinstance(expected, str):
                    alert = json.loads(self.new_dialogs(shell, before)[0].split("dialog: ", 1)[1])
                    self.assertIn("Prompt", json.dumps(alert))
                    self.assertIn(expected, json.dumps(alert))
                    self.assertEqual(shell.eval("drops.length"), 0)
                else:
                    wait_for(shell, "drops.length", 1)
                    self.assertEqual([r["filePath"] for r in shell.eval("drops[0].filesArray")],
                                     [paths[n] for n in expected])


class OpenedFilesReachThePage(ShellTestCase):
    def test_files_from_the_command_line_and_a_second_launch_reach_the_drop_callback(self):
        paths = []
        for name in ("first.txt", "second.txt"):
            paths.append(os.path.join(self.root, name))
            with open(paths[-1], "w") as f:
                f.write(name)
        bundle = self.make_bundle(page=DROP_PAGE)
        shell = self.start(bundle, args=[paths[0]])
        shell.wait_page()
        wait_for(shell, "drops.length", 1)
        other = Shell(self.display, self.root, bundle.path, args=[paths[1]])
        self.shells.append(other)
        self.assertEqual(other.wait_exit(timeout=30), 0, "\n".join(other.lines()))
        wait_for(shell, "drops.length", 2)
        for index, path in enumerate(paths):
            record = shell.eval("drops[%d].filesArray[0]" % index)
            self.assertEqual((record["filePath"], record["fileName"], record["isFile"]),
                             (path, os.path.basename(path), True))


class RecentDocuments(ShellTestCase):
    def test_recent_documents_enter_the_shared_list_once_and_panels_add_only_when_asked(self):
        document = os.path.join(self.root, "notes.txt")
        chosen = os.path.join(self.root, "chosen.txt")
        for path in (document, chosen):
            with open(path, "w") as f:
                f.write("x")
        answers = os.path.join(self.root, "answers.json")
        with open(answers, "w") as f:
            json.dump([{"files": [chosen]}], f)
        shell = self.start_loaded(self.make_bundle(),
                                  extra_env={"ORIOLE_TEST_DIALOGS": answers})
        for _ in range(2):
            shell.eval("oriole.window.addRecentDocument(%s), 0"
                       % json.dumps(json.dumps({"url": document})))
        shell.eval("window.got = []; window.cb = (a) => got.push(a); "
                   "oriole.window.openFile(%s), 0"
                   % json.dumps(json.dumps({"canAddToRecent": False, "callback": "cb"})))
        wait_for(shell, "got.length", 1)
        self.assertEqual(shell.eval("got[0].filesArray[0].filePath"), chosen)
        # The list is written shortly after it changes.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not recent_uris(shell):
            time.sleep(0.1)
        time.sleep(1)
        self.assertEqual(recent_uris(shell), ["file://" + document])
        self.assertGreater(shell.eval("oriole.window.maxRecentDocumentCount()"), 0)
        shell.eval("oriole.window.clearAllRecentDocuments(), 0")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and recent_uris(shell):
            time.sleep(0.1)
        self.assertEqual(recent_uris(shell), [])
