"""Menu items created by tag at run time, and the run-time actions they send."""

import json
import re
import unittest

from harness import ShellTestCase, wait_for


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


if __name__ == "__main__":
    unittest.main()
