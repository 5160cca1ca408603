"""oriole.window: its script names, window geometry in script coordinates (origin bottom-left
of the primary screen, y up, frames with the title bar), page-opened windows, launch times."""

import json
import os
import time
import unittest

from harness import ShellTestCase, settled_state, viewable_toplevels

SCREEN = (1280, 1024)  # the harness's Xvfb screen

WINDOW_NAMES = {
    "open", "move", "getOrigin", "resize", "toggleFullscreen", "restore", "getMinSize",
    "setMinsize", "getMaxSize", "setMaxsize", "getSize", "minimize", "maximize", "isMaximized",
    "openColorSelectDialog_", "openFontSelectDialog_", "availableFonts", "availableFontsStrList",
}
# Script names of operations other work adds to the same object.
OTHER_NAMES = {
    "openFile", "saveFile", "copyFile", "copyDir", "moveFile", "moveDir", "removeFile",
    "removeDir", "createDir", "createEmptyFile", "findFile", "execTask", "execBuildInTask",
    "revealInFinder", "saveAppInfoToLocal", "getAppInfoFromLocal", "getInfoFromUserDefaults",
    "setInfoToUserDefaults", "removeItemFromUserDefaults", "getFileInfo", "capture",
    "setDragDropAllowDirectory", "setDragDropAllowFile", "setDragDropAllowFileTypes",
    "setDragDropCallback", "setDragDropConfig", "clearAllRecentDocuments", "addRecentDocument",
    "setMenuProperty", "preveiwFile", "previewFile", "createDirChangeWatcher",
    "createFileChangeWatcher", "removeFromChangeWatcher", "printToPDF", "print",
    "getOtherAppInfo", "maxRecentDocumentCount", "set$_DragDropAllowCalculateFolderSize_",
}


class WindowObject(ShellTestCase):
    def call(self, shell, op, *args):
        """Calls oriole.window.<op> with JSON texts of `args`; answers its parsed result."""
        texts = ", ".join(json.dumps(json.dumps(a)) for a in args)
        result = shell.eval("oriole.window.%s(%s)" % (op, texts))
        return json.loads(result) if isinstance(result, str) else result

    def wait_for(self, condition, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return True
            time.sleep(0.1)
        return condition()

    def test_names_the_page_sees(self):
        shell = self.start_loaded(self.make_bundle())
        names = set(shell.eval("Object.keys(oriole.window)"))
        self.assertLessEqual(WINDOW_NAMES, names)
        self.assertLessEqual(names, WINDOW_NAMES | OTHER_NAMES)
        self.assertTrue(shell.eval("KLXLabJs.window === oriole.window && "
                                   "hostkitjs.window === oriole.window"))
        # Getters capitalise Size, setters do not; properties stay hidden.
        self.assertEqual(shell.eval("['getMinsize', 'getMaxsize', 'setMinSize', 'setMaxSize', "
                                    "'webView', 'dragDropJSCallback']"
                                    ".filter(n => n in oriole.window)"), [])
        fonts = self.call(shell, "availableFonts")
        self.assertTrue(fonts and all(isinstance(f, str) for f in fonts))
        self.assertEqual(self.call(shell, "availableFontsStrList"), fonts)

    def test_resize_keeps_the_bottom_left_corner(self):
        shell = self.start_loaded(self.make_bundle())
        before = settled_state(shell)
        origin = self.call(shell, "getOrigin")
        self.call(shell, "resize", {"width": 640, "height": 480})
        self.assertEqual(self.call(shell, "getSize"), {"width": 640, "height": 480})
        self.assertEqual(self.call(shell, "getOrigin"), origin)
        after = settled_state(shell)
        self.assertEqual(self.call(shell, "getSize"), {"width": 640, "height": 480})
        self.assertEqual(self.call(shell, "getOrigin"), origin)
        # On screen (top-left, y down) the left edge stays and the top edge moves down.
        self.assertEqual(after["gdkPosition"][0], before["gdkPosition"][0])
        self.assertEqual(after["gdkPosition"][1],
                         before["gdkPosition"][1] + before["frame"]["height"] - 480)

    def test_move_with_only_x_goes_to_the_bottom_edge(self):
        shell = self.start_loaded(self.make_bundle())
        settled_state(shell)
        self.call(shell, "move", {"x": 100})
        self.assertEqual(self.call(shell, "getOrigin"), {"x": 100, "y": 0})
        state = settled_state(shell)
        self.assertEqual(self.call(shell, "getOrigin"), {"x": 100, "y": 0})
        self.assertEqual(state["gdkPosition"], [100, SCREEN[1] - state["frame"]["height"]])

    def test_size_limits_under_their_exact_names_bound_the_window(self):
        shell = self.start_loaded(self.make_bundle())
        settled_state(shell)
        self.assertEqual(self.call(shell, "getMinSize"), {"width": 0, "height": 0})
        self.call(shell, "setMinsize", {"width": 500, "height": 400})
        self.call(shell, "setMaxsize", {"width": 900, "height": 700})
        self.assertEqual(self.call(shell, "getMinSize"), {"width": 500, "height": 400})
        self.assertEqual(self.call(shell, "getMaxSize"), {"width": 900, "height": 700})
        small = shell.command("resize 10 10")
        self.assertEqual((small["frame"]["width"], small["frame"]["height"]), (500, 400))
        big = shell.command("resize 3000 3000")
        self.assertEqual((big["frame"]["width"], big["frame"]["height"]), (900, 700))

    def test_maximize_fills_the_visible_frame_until_moved(self):
        shell = self.start_loaded(self.make_bundle())
        settled_state(shell)
        self.assertFalse(self.call(shell, "isMaximized"))
        self.call(shell, "maximize")
        self.assertTrue(self.call(shell, "isMaximized"))
        settled_state(shell)
        self.assertTrue(self.call(shell, "isMaximized"))
        self.assertEqual(self.call(shell, "getSize"), {"width": SCREEN[0], "height": SCREEN[1]})
        self.assertEqual(self.call(shell, "getOrigin"), {"x": 0, "y": 0})
        self.call(shell, "move", {"x": 1, "y": 0})
        self.assertFalse(self.call(shell, "isMaximized"))

    def test_opened_window_has_its_own_geometry_and_only_the_last_is_kept(self):
        second = ("<!doctype html><body><script>"
                  "var w = oriole.window;"
                  "w.resize(JSON.stringify({width: 500, height: 300}));"
                  "w.maximize();"
                  "console.log('opened ' + location.pathname.split('/').pop() + ' ' + "
                  "w.getSize() + ' ' + w.isMaximized());"
                  "</script></body>")
        bundle = self.make_bundle(files={"Contents/Resources/public/a.html": second,
                                         "Contents/Resources/public/b.html": second})
        shell = self.start_loaded(bundle)
        main_size = settled_state(shell)["frame"]
        self.assertEqual(viewable_toplevels(self.display.display), 1)

        self.call(shell, "open", {"url": "public/a.html"})
        _, line = shell.wait_log(r"opened a\.html")
        # maximize acted on the main window; getSize answered the page's own window.
        self.assertIn('opened a.html {"height":300.0,"width":500.0} true', line)
        self.assertTrue(self.call(shell, "isMaximized"))
        self.assertNotEqual(settled_state(shell)["frame"], main_size)
        self.assertEqual(self.call(shell, "getSize"), {"width": SCREEN[0], "height": SCREEN[1]})
        self.assertTrue(self.wait_for(lambda: viewable_toplevels(self.display.display) == 2))

        self.call(shell, "open", {"url": "public/b.html"})
        shell.wait_log(r"opened b\.html")
        time.sleep(0.5)
        self.assertEqual(viewable_toplevels(self.display.display), 2)

    def test_launch_times_in_the_defaults_store(self):
        bundle = self.make_bundle()
        defaults = os.path.join(self.home, ".config", "org.oriole.E2E", "defaults.json")

        def launch():
            shell = self.start_loaded(bundle)
            with open(defaults) as f:
                during = json.load(f)
            shell.command("quit")
            self.assertEqual(shell.wait_exit(), 0)
            with open(defaults) as f:
                return during, json.load(f)

        started = int(time.time())
        during, after = launch()
        self.assertGreaterEqual(during["sys_firstLaunchTime"], started)
        self.assertEqual(during["sys_lastLaunchTime"], during["sys_firstLaunchTime"])
        self.assertNotIn("sys_lastUseTime", during)
        self.assertGreaterEqual(after["sys_lastUseTime"], during["sys_lastLaunchTime"])

        time.sleep(1.1)
        during2, _ = launch()
        self.assertEqual(during2["sys_firstLaunchTime"], during["sys_firstLaunchTime"])
        self.assertGreater(during2["sys_lastLaunchTime"], during["sys_lastLaunchTime"])

    def test_bad_arguments_give_empty_options_and_never_fail(self):
        shell = self.start_loaded(self.make_bundle())
        settled_state(shell)
        wrong_types = {"x": "abc", "y": True, "width": [640], "height": {"h": 1}, "url": 5}
        arguments = {
            "none": [], "null": [None], "number": [5], "not JSON": ["{x:"],
            "array": [[1, 2]], "array text": ["[1, 2]"], "wrong types": [json.dumps(wrong_types)],
            "wrong-typed object": [wrong_types],
        }
        ops = ["open", "maximize", "isMaximized", "minimize", "restore", "toggleFullscreen",
               "toggleFullscreen", "resize", "move", "setMinsize", "setMaxsize", "getOrigin",
               "getSize", "getMinSize", "getMaxSize", "openColorSelectDialog_",
               "openFontSelectDialog_"]
        script = ("(() => { const w = oriole.window, out = {}; "
                  "for (const [label, args] of Object.entries(%s)) for (const op of %s) { "
                  "try { const r = w[op](...args); out[op + '/' + label] = {r: r === undefined "
                  "? null : r, origin: w.getOrigin(), min: w.getMinSize(), max: w.getMaxSize()}; "
                  "} catch (e) { out[op + '/' + label] = {error: String(e)}; } } "
                  "return out; })()") % (json.dumps(arguments), json.dumps(ops))
        results = shell.eval(script)
        self.assertEqual(len(results), len(arguments) * len(set(ops)))
        zero = {"width": 0, "height": 0}
        for key, answer in results.items():
            op, label = key.split("/", 1)
            with self.subTest(call=key):
                self.assertNotIn("error", answer)
                if op in ("move", "resize", "setMinsize", "setMaxsize", "open", "maximize",
                          "minimize", "restore", "toggleFullscreen") or op.endswith("_"):
                    self.assertIsNone(answer["r"])
                if op == "move":
                    # Only text is read as options: an object where text is expected is bad
                    # input, as a function or a native object is.
                    y = 1 if label == "wrong types" else 0
                    self.assertEqual(json.loads(answer["origin"]), {"x": 0, "y": y})
                if op == "setMinsize":
                    self.assertEqual(json.loads(answer["min"]), zero)
                if op == "setMaxsize":
                    self.assertEqual(json.loads(answer["max"]), zero)
                if op == "isMaximized":
                    self.assertIsInstance(answer["r"], bool)
                if op.startswith("get"):
                    self.assertEqual(set(json.loads(answer["r"])),
                                     {"x", "y"} if op == "getOrigin" else {"width", "height"})
        # Each open replaced the window before; the shell still answers.
        self.assertTrue(self.wait_for(lambda: viewable_toplevels(self.display.display) == 2))
        self.assertIn("frame", shell.state())


if __name__ == "__main__":
    unittest.main()
