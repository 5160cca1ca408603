"""Menu items created by tag at run time, and the run-time actions they send."""

import unittest

from harness import ShellTestCase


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


if __name__ == "__main__":
    unittest.main()
