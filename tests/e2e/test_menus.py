"""Menu items created by tag at run time, and the run-time actions they send."""

import json
import os
import re
import subprocess
import time
import unittest

from harness import Shell, ShellTestCase, settled_state, wait_for

KEY_PRESS = os.environ.get("ORIOLE_KEY_PRESS", "")


def menu_of(state, owner_tag):
    for item in state["menu"]:
        if item["tag"] == owner_tag:
            return item.get("items", [])
    return None


class TagMenus(ShellTestCase):
    def test_items_sort_by_tag_in_their_groups_menu(self):
        shell = self.start_loaded(self.make_bundle())
        for tag, separator in ((105, 0), (103, 0), (151, 0), (149, 0), (150, 1), (250, 0),
                               (950, 0), (5000, 0)):
            self.assertTrue(shell.command("menunew %d %d" % (tag, separator))["created"])
        state = shell.state()
        self.assertEqual([i["tag"] for i in menu_of(state, 100)], [101, 103, 105, 149, 150, 151])
        self.assertEqual(menu_of(state, 100)[1]["title"], "-")
        self.assertIn(250, [i["tag"] for i in menu_of(state, 200)])
        self.assertEqual([i["tag"] for i in menu_of(state, 900)], [901, 910, 950, 999])
        self.assertEqual(state["menu"][-1]["tag"], 5000)  # other tags: the menu bar, sorted
        # A tag of 250 is found in the Edit menu's submenu.
        answer = shell.command("menuaction 250 editExtra")
        self.assertTrue(answer["added"])
        self.assertFalse(shell.command("menuaction 250 editExtra")["added"])
        shell.command("menu 250")
        shell.wait_log(r"menu action editExtra from 250$")

    def test_window_and_view_groups(self):
        shell = self.start_loaded(self.make_bundle())
        for tag in (850, 805, 399):
            self.assertTrue(shell.command("menunew %d 0" % tag)["created"])
        state = shell.state()
        self.assertEqual([i["tag"] for i in menu_of(state, 800)], [801, 802, 805, 810, 850])
        self.assertEqual([i["tag"] for i in menu_of(state, 300)], [301, 302, 399])

    def test_each_item_sends_its_own_action_whatever_its_tag(self):
        # (commands before, what is chosen, whether the shell quits, the action logged)
        cases = [
            # A page's item made with Quit's tag and given an action: Ctrl+Q is still Quit.
            (["menunew 999 0", "menuaction 999 pageAction"], "key <Control>q", True, None),
            # The page's item itself sends its action, and does not quit.
            (["menunew 999 0", "menuaction 999 pageAction"], "menu 999", False,
             "menu action pageAction from 999"),
            # An item made by tag without an action does nothing, not its tag's Quit.
            (["menunew 999 0"], "menu 999", False, None),
            # Quit given a run-time action sends that instead of quitting.
            (["menuaction 999 quitAction"], "key <Control>q", False,
             "menu action quitAction from 999"),
        ]
        for before, choice, quits, logged in cases:
            with self.subTest(before=before, choice=choice):
                shell = self.start_loaded(self.make_bundle())
                for command in before:
                    shell.command(command)
                if choice.startswith("key"):
                    self.assertTrue(shell.command(choice)["activated"])
                else:
                    shell.command(choice)
                if quits:
                    self.assertEqual(shell.wait_exit(timeout=20), 0)
                else:
                    self.assertIsNone(shell.proc.poll())
                    self.assertTrue(shell.state()["visible"])
                if logged:
                    shell.wait_log(re.escape(logged) + "$")
                actions = [l for l in shell.lines() if "menu action " in l]
                self.assertEqual(len(actions), 1 if logged else 0, actions)
                shell.stop()



class MenuProperty(ShellTestCase):
    def test_page_callbacks_attached_to_an_item_all_run_oldest_first(self):
        shell = self.start_loaded(self.make_bundle())
        shell.eval("window.calls = []; window.done = [];"
                   " window.first = () => calls.push('first');"
                   " window.second = () => calls.push('second');"
                   " window.answered = (a) => done.push(a); 0")
        set_property = lambda options: shell.eval(
            "oriole.window.setMenuProperty(%s), 0" % json.dumps(json.dumps(options)))
        set_property({"menuTag": 250, "title": "Extra", "action": "first", "callback": "answered"})
        set_property({"menuTag": 250, "title": "##**", "action": "second"})
        # Without replacing, an item that has an action keeps it and its callbacks.
        set_property({"menuTag": 250, "action": "third", "replaceOldAction": False})
        wait_for(shell, "done", [{}])
        item = [i for i in menu_of(shell.state(), 200) if i["tag"] == 250][0]
        self.assertEqual(item["title"], "Extra")
        shell.wait_log(r"addMethod:YES$")
        shell.command("menu 250")
        wait_for(shell, "calls", ["first", "second"])
        shell.wait_log(r"sender = Extra$")
        set_property({"menuTag": 250, "hideMenu": True})
        item = [i for i in menu_of(shell.state(), 200) if i["tag"] == 250][0]
        self.assertTrue(item.get("hidden"), item)

def script_entry(state, top_title, title=None):
    """A top-level entry the page made (tag 0), or the item titled `title` in its menu."""
    for entry in state["menu"]:
        if entry["tag"] == 0 and entry["title"] == top_title:
            if title is None:
                return entry
            return next((i for i in entry.get("items", []) if i["title"] == title), None)
    return None


class ScriptMenus(ShellTestCase):
    """oriole.menu: menu and item proxies built and changed from page script."""

    SETUP = ("window.picked = []; window.pick = (t) => picked.push(t);"
             " window.m = oriole.menu; window.T = m.addItem('Tests', '', undefined, 0);"
             " window.sub = T.submenu();"
             " window.fails = (f) => { try { f(); return 'no error'; }"
             " catch (e) { return e instanceof Error; } }; 0")

    def test_proxies_and_their_operations(self):
        shell = self.start_loaded(self.make_bundle())
        shell.eval(self.SETUP)
        # (what, expression, answer)
        cases = [
            ("the same item twice is the same proxy", "m.getItem('File') === m.getItem('File')",
             True),
            ("the main menu's proxy everywhere", "oriole.menu === KLXLabJs.menu", True),
            ("a top-level item opens a menu", "sub !== null && T.submenu() === sub", True),
            ("an item of a submenu opens none", "sub.addItem('Plain').submenu()", None),
            ("addSubmenu twice gives the same proxy",
             "(() => { const i = sub.addItem('Holder'); const a = i.addSubmenu();"
             " return a === i.addSubmenu() && a === i.submenu(); })()", True),
            ("a title not found is found with an ellipsis",
             "(() => { const e = sub.addItem('Save\u2026'); return sub.getItem('Save') === e; })()",
             True),
            ("an exact title wins over the ellipsis",
             "(() => { const x = sub.addItem('Save'); return sub.getItem('Save') === x; })()", True),
            ("no such title", "sub.getItem('Nothing')", None),
            ("a position", "sub.getItem(0) === sub.getItem('Plain')", True),
            ("no key finds nothing",
             "[sub.getItem(), sub.getItem(undefined), sub.getItem(null), sub.getItem({})]",
             [None, None, None, None]),
            ("removeMenu of nothing is null", "[sub.removeMenu('Nothing'), sub.removeMenu()]",
             [None, None]),
            ("removeMenu answers the menu's own proxy", "sub.removeMenu('Holder') === sub", True),
            ("an index inserts there",
             "(() => { const i = sub.addItem('Second', '', undefined, 1);"
             " return sub.getItem(1) === i; })()", True),
            ("a position past the end is an error", "fails(() => sub.getItem(99))", True),
            ("an index past the end is an error",
             "fails(() => sub.addItem('x', '', undefined, 99))", True),
            ("a separator is an item", "typeof sub.addSeparator().setTitle", "function"),
            ("a removed item's proxy fails cleanly",
             "(() => { const r = sub.addItem('Gone'); r.remove(); return fails(() => r.setTitle('x'));"
             " })()", True),
        ]
        for what, expression, expected in cases:
            with self.subTest(what):
                self.assertEqual(shell.eval(expression), expected)
        shell.wait_log(r"MIP Cache hit$")
        shell.wait_log(r"MP cache hit$")
        tests = script_entry(shell.state(), "Tests")
        self.assertEqual(tests["submenuTitle"], "Tests")
        self.assertEqual([i["title"] for i in tests["items"]],
                         ["Plain", "Second", "Save\u2026", "Save", ""])
        self.assertTrue(tests["items"][-1]["separator"])

        # "Edit" added to the menu bar at index 0: appended, with an empty menu titled Edit.
        shell.eval("m.addItem('Edit', '', pick, 0), 0")
        edit = shell.state()["menu"][-1]
        self.assertEqual((edit["tag"], edit["title"], edit["items"], edit["submenuTitle"]),
                         (0, "Edit", [], "Edit"))

    def test_key_texts(self):
        shell = self.start_loaded(self.make_bundle())
        shell.eval(self.SETUP)
        # (key text, key, mask kept for script, GTK accelerator)
        cases = [
            ("cmd+opt+alt+k", "k", 0x180000, "<Control><Alt>k"),
            ("Cmd+K", "K", 0, "<Shift>k"),
            ("cmd+shift+s", "s", 0x120000, "<Control><Shift>s"),
            ("cmd shift s", "s", 0x120000, "<Control><Shift>s"),
            ("cmdshifts", "s", 0x120000, "<Control><Shift>s"),
            ("opt", "t", 0x80000, "<Alt>t"),
            ("ctrl+caps+x", "x", 0x50000, "<Control><Lock>x"),
            ("", "", 0, ""),
            (None, "", 0, ""),
        ]
        for n, (text, key, mask, accel) in enumerate(cases):
            with self.subTest(text=text):
                argument = "undefined" if text is None else json.dumps(text)
                shell.eval("sub.addItem('Key %d', %s, undefined, 0), 0" % (n, argument))
                item = script_entry(shell.state(), "Tests", "Key %d" % n)
                self.assertEqual((item["key"], item["mask"], item["accel"]), (key, mask, accel))
        # setKey replaces the key equivalent and its accelerator.
        shell.eval("sub.getItem('Key 0').setKey('ctrl+j'), 0")
        item = script_entry(shell.state(), "Tests", "Key 0")
        self.assertEqual((item["key"], item["mask"], item["accel"]), ("j", 0x40000, "<Control>j"))

    def test_picking_calls_the_function_with_the_current_title(self):
        shell = self.start_loaded(self.make_bundle())
        shell.eval(self.SETUP)
        shell.eval("window.old = sub.addItem('Old', '', pick, 0); old.setTitle('New'); 0")
        self.assertTrue(shell.command('choose ["Tests", "New"]')["chosen"])
        wait_for(shell, "picked", ["New"])
        # A later function replaces the first; disable and enable reach the item.
        shell.eval("old.setCallback((t) => picked.push('second:' + t)); old.disable(); 0")
        self.assertFalse(script_entry(shell.state(), "Tests", "New")["enabled"])
        shell.eval("old.enable(), 0")
        self.assertTrue(script_entry(shell.state(), "Tests", "New")["enabled"])
        shell.command('choose ["Tests", "New"]')
        wait_for(shell, "picked", ["New", "second:New"])
        # A function attached to one of the menu's own items replaces its action: Quit no
        # longer quits.
        quit_title = [i for i in menu_of(shell.state(), 900) if i["tag"] == 999][0]["title"]
        shell.eval("m.getItem(0).submenu().getItem(%s).setCallback(pick), 0" % json.dumps(quit_title))
        self.assertTrue(shell.command("key <Control>q")["activated"])
        wait_for(shell, "picked", ["New", "second:New", quit_title])
        self.assertIsNone(shell.proc.poll())

    @unittest.skipUnless(KEY_PRESS, "ORIOLE_KEY_PRESS names no key-press helper")
    def test_a_real_key_press_picks_the_item_of_its_accelerator(self):
        shell = self.start_loaded(self.make_bundle())
        shell.eval(self.SETUP)
        shell.eval("window.keyed = sub.addItem('Keyed', 'cmd+opt+alt+k',"
                   " (t) => picked.push('key:' + t), 0); 0")
        state = settled_state(shell)
        x, y = state["webViewOrigin"]
        x += state["webView"]["width"] // 2
        y += state["webView"]["height"] // 2
        press = lambda: subprocess.run([KEY_PRESS, str(x), str(y), "<Control><Alt>k"],
                                       env=dict(shell.env), capture_output=True, text=True,
                                       timeout=30)
        # (before, the functions called after the press)
        cases = [
            ("0", ["key:Keyed"]),
            ("keyed.disable(), 0", ["key:Keyed"]),  # a disabled item is not picked
            ("keyed.enable(), keyed.setTitle('Renamed'), 0", ["key:Keyed", "key:Renamed"]),
        ]
        for before, expected in cases:
            with self.subTest(before=before):
                shell.eval(before)
                done = press()
                self.assertEqual(done.returncode, 0, done.stderr)
                wait_for(shell, "picked", expected)
                time.sleep(0.5)  # nothing more arrives late
                self.assertEqual(shell.eval("picked"), expected)


class DemoMenu(ShellTestCase):
    def test_the_demo_builds_its_menu_once_and_a_reloaded_page_answers_it(self):
        demo = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                            "demo.app")
        shell = Shell(self.display, self.root, os.path.abspath(demo))
        self.shells.append(shell)
        last = "document.getElementById('menu-last').textContent"
        for load in ("first", "reloaded"):
            with self.subTest(load):
                shell.wait_page()
                wait_for(shell, "document.getElementById('menu-status').textContent",
                         "Demo menu ready: Ctrl+Shift+H, Ctrl+Alt+G")
                demo_menu = script_entry(shell.state(), "Demo")
                self.assertEqual([(i["title"], i["accel"]) for i in demo_menu["items"]],
                                 [("Say Hello", "<Control><Shift>h"),
                                  ("Say Goodbye", "<Control><Alt>g"), ("", ""),
                                  ("Clear Notes", "")])
                self.assertTrue(shell.command('choose ["Demo", "Say Goodbye"]')["chosen"])
                wait_for(shell, last, "Say Goodbye")
                shell.eval("location.reload(), 0")
                time.sleep(0.5)


class ContextMenuSettings(ShellTestCase):
    """oriole.menuitems_settings: the page's store of context-menu flags."""

    ALL_TAGS = [t for t in range(1, 24) if t not in (8, 18)]

    def test_the_store(self):
        shell = self.start_loaded(self.make_bundle())
        settings = "oriole.menuitems_settings"
        initial = shell.eval("%s.getWebMenuItemsSettings()" % settings)
        self.assertEqual(initial, {"tag%d" % t: False for t in self.ALL_TAGS})
        # (what, settings given, entries that change, per-tag queries and their answers)
        cases = [
            ("cut", {"WebMenuItemTagCut": True}, {"tag13": True}, {13: True, 8: True, 12: False}),
            ("an unknown name beside a known one",
             {"WebMenuItemTagNope": True, "WebMenuItemTagPaste": True}, {"tag14": True}, {}),
            ("a number is stored as it is", {"WebMenuItemTagReload": 1}, {"tag12": 1}, {12: True}),
            ("back to false", {"WebMenuItemTagCut": False}, {"tag13": False}, {13: False}),
            ("not an object", "[1]", {}, {}),
            ("not JSON", "{", {}, {}),
        ]
        expected = dict(initial)
        for what, given, changed, queries in cases:
            with self.subTest(what):
                text = given if isinstance(given, str) else json.dumps(given)
                shell.eval("%s.setWebMenuItemsSettings(%s), 0" % (settings, json.dumps(text)))
                expected.update(changed)
                self.assertEqual(shell.eval("%s.getWebMenuItemsSettings()" % settings), expected)
                for tag, answer in queries.items():
                    self.assertEqual(
                        shell.eval("%s.isEnableWithMenutItemsTag_(%d)" % (settings, tag)), answer)


if __name__ == "__main__":
    unittest.main()
