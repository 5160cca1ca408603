"""The main web view as a drop destination: real XDND drags from a helper process."""

import json
import os
import subprocess
import unittest
import urllib.parse

from harness import ShellTestCase, settled_state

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
        bundle = self.make_bundle(page='<a href="https://example.org/own" draggable="true" '
                                  'style="position:fixed;left:0;top:0;width:200px;'
                                  'height:60px;display:block">own link</a>')
        shell = self.start_loaded(bundle)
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
