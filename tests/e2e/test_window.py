"""The main window as the configuration shapes it: size, limits, buttons, menus."""

import os
import unittest

from harness import ShellTestCase, settled_state

CLOSABLE = 2
RESIZABLE = 8


class WindowKeys(ShellTestCase):
    def test_size_with_auto_offset_gives_the_page_exactly_that_area(self):
        bundle = self.make_bundle(config={"AppExInfo": {"size": [800, 600], "autoOffset": True}})
        shell = self.start_loaded(bundle)
        state = settled_state(shell)
        self.assertEqual(state["webView"], {"width": 800, "height": 600})
        self.assertEqual(shell.eval("[innerWidth, innerHeight]"), [800, 600])
        self.assertEqual(state["frame"]["height"], 600 + state["titleBarHeight"])

    def test_min_and_max_size_bound_user_resizing(self):
        bundle = self.make_bundle(config={"AppExInfo": {
            "size": [700, 500], "minSize": [500, 400], "maxSize": [900, 700]}})
        shell = self.start_loaded(bundle)
        settled_state(shell)
        small = shell.command("resize 10 10")
        self.assertEqual((small["frame"]["width"], small["frame"]["height"]), (500, 400))
        big = shell.command("resize 3000 3000")
        self.assertEqual((big["frame"]["width"], big["frame"]["height"]), (900, 700))
        self.assertEqual(big["minSize"], [500, 400])
        self.assertEqual(big["maxSize"], [900, 700])

    def test_content_aspect_ratio_holds_for_the_page_area(self):
        bundle = self.make_bundle(config={"AppExInfo": {"size": [900, 500],
                                                        "contentAspectRatio": [2, 1]}})
        shell = self.start_loaded(bundle)
        settled_state(shell)
        for width, height in ((900, 300), (600, 600), (1000, 400)):
            with self.subTest(resize=(width, height)):
                state = shell.command("resize %d %d" % (width, height))
                page = state["webView"]
                # Within a pixel of rounding, the page area (not the window) is 2:1.
                self.assertAlmostEqual(page["width"] / page["height"], 2.0, delta=2.5 / page["height"])

    def test_start_page_text_is_a_url_relative_to_the_resources(self):
        cases = [("public/a%20b.html?x=1#top", "/public/a%20b.html?x=1#top", "escaped"),
                 ("public/a b.html", "/public/a%20b.html", "escaped"),
                 ("public/sub/../page.html", "/public/page.html", "plain")]
        for start, url_tail, title in cases:
            with self.subTest(start=start):
                bundle = self.make_bundle(config={"AppExInfo": {"startPage": start}}, files={
                    "Contents/Resources/public/a b.html": "<title>escaped</title>",
                    "Contents/Resources/public/page.html": "<title>plain</title>"})
                shell = self.start_loaded(bundle)
                self.assertTrue(shell.state()["url"].endswith(url_tail), shell.state()["url"])
                self.assertEqual(shell.eval("document.title"), title)
                shell.stop()

    def test_hide_keys_apply_after_control_keys(self):
        cases = [
            ({"hasCloseControls": False, "hideCloseButton": False}, True, False),
            ({"hasCloseControls": False}, False, False),
            ({"hideCloseButton": True}, False, True),
        ]
        for keys, close_shown, closable in cases:
            with self.subTest(keys=keys):
                shell = self.start_loaded(self.make_bundle(config={"AppExInfo": keys}))
                state = settled_state(shell)
                self.assertEqual("close" in state["titleButtons"], close_shown, state)
                self.assertEqual(bool(state["styleMask"] & CLOSABLE), closable)
                shell.stop()

    def test_resize_controls_off_hides_zoom_and_fixes_the_size(self):
        bundle = self.make_bundle(config={"AppExInfo": {
            "hasResizeControls": False, "hasMinimizeControls": False, "size": [640, 480]}})
        shell = self.start_loaded(bundle)
        state = settled_state(shell)
        self.assertEqual(state["titleButtons"], ["close"])
        self.assertFalse(state["styleMask"] & RESIZABLE)
        after = shell.command("resize 900 900")
        self.assertEqual((after["frame"]["width"], after["frame"]["height"]), (640, 480))

    def test_untitled_window_has_no_title_bar(self):
        shell = self.start_loaded(self.make_bundle(config={"AppExInfo": {"hasTitleBar": False}}))
        state = settled_state(shell)
        self.assertFalse(state["headerBarVisible"])
        self.assertFalse(state["styleMask"] & 1)

    def test_menu_titles_and_hiding_by_tag(self):
        bundle = self.make_bundle(config={"AppExInfo": {
            "menuTitleList": [
                {"tag": 101, "title": "${HOME}", "method": "+s"},
                {"tag": 204, "title": "Duplicate", "method": "rp"},
                {"tag": 203, "title": "Snip ", "method": "p+"},
                {"tag": 205, "title": "ignored", "method": "??"},
                {"tag": 9999, "title": "no such item"},
                "not an object",
            ],
            "menuHideList": [{"tag": 206}, {"tag": 301, "hide": False}, {"tag": 302, "hide": True}],
        }})
        shell = self.start_loaded(bundle)
        items = {}

        def collect(menu):
            for item in menu:
                items[item["tag"]] = item
                collect(item.get("items", []))

        collect(shell.state()["menu"])
        self.assertEqual(items[101]["title"], "Close Window" + self.home)
        self.assertEqual(items[204]["title"], "Duplicate")
        self.assertEqual(items[203]["title"], "Snip Cut")
        self.assertEqual(items[205]["title"], "")
        self.assertTrue(items[206]["hidden"])
        self.assertFalse(items[301]["hidden"])
        self.assertTrue(items[302]["hidden"])
        self.assertEqual(items[810]["title"], "E2E App")

    def test_re_method_expands_the_items_own_title(self):
        bundle = self.make_bundle(config={"AppExInfo": {"menuTitleList": [
            {"tag": 101, "title": "x", "method": "rp"}]}})
        # "re" needs a title holding a macro: first give one, then expand it in a second start.
        shell = self.start_loaded(self.make_bundle(config={"AppExInfo": {"menuTitleList": [
            {"tag": 101, "title": "${APP_NAME} window", "method": "rp"},
            {"tag": 101, "method": "re", "title": "unused"}]}}))
        items = {i["tag"]: i for m in shell.state()["menu"] for i in m.get("items", [])}
        self.assertEqual(items[101]["title"], "E2E App window")
        del bundle


class FrameAutosave(ShellTestCase):
    def test_saved_position_is_restored_and_configured_size_wins(self):
        bundle = self.make_bundle(config={"AppExInfo": {"size": [640, 480]}})
        first = self.start_loaded(bundle)
        settled_state(first)
        moved = first.command("move 120 90")
        self.assertEqual(moved["gdkPosition"], [120, 90])
        first.command("quit")
        self.assertEqual(first.wait_exit(), 0)

        defaults = os.path.join(self.home, ".config", "org.oriole.E2E", "defaults.json")
        self.assertTrue(os.path.exists(defaults))
        second = self.start_loaded(bundle)
        state = settled_state(second)
        self.assertEqual(state["gdkPosition"], [120, 90])
        self.assertEqual((state["frame"]["width"], state["frame"]["height"]), (640, 480))


if __name__ == "__main__":
    unittest.main()
