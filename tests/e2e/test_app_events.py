"""Application events end to end: files opened from the command line, from a second launch and
through the bundle's desktop entry; reopening; the last window closing; hide and unhide."""

import json
import os
import re
import subprocess
import time
import unittest

from harness import DEFAULT_INFO, ORIOLE_BIN, Shell, ShellTestCase, system_python

OPENED = r"test-control: notification kNotice_Custom_BRIGHTMOOR_ApplicationOpenFiles (.*)$"


def eventually(check, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return
        time.sleep(0.1)
    raise AssertionError("condition not met in %ss" % timeout)


def opened_lists(shell):
    return [json.loads(m.group(1)) for m in
            (re.search(OPENED, line) for line in shell.lines()) if m]


def wait_opened(shell, count, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        lists = opened_lists(shell)
        if len(lists) >= count:
            return lists
        time.sleep(0.1)
    raise AssertionError("%d notifications expected; log:\n%s" % (count, "\n".join(shell.lines())))


class OpenedFiles(ShellTestCase):
    def make_files(self, *names):
        paths = []
        for name in names:
            path = os.path.join(self.root, name)
            with open(path, "w") as f:
                f.write(name)
            paths.append(path)
        return paths

    def second_launch(self, bundle, args=(), env=None):
        """Runs another shell for the bundle; it must hand over and end by itself."""
        other = Shell(self.display, self.root, bundle.path, args=args, extra_env=env)
        self.shells.append(other)
        self.assertEqual(other.wait_exit(timeout=30), 0, "\n".join(other.lines()))
        return other

    def test_command_line_files_then_a_second_launch_each_post_one_list(self):
        bundle = self.make_bundle()
        first = self.make_files("a.txt", "b b.txt")
        shell = self.start(bundle, args=first)
        shell.wait_page()
        self.assertEqual(wait_opened(shell, 1), [first])
        shell.wait_log(r"-application:openFiles:$")

        more = self.make_files("c.txt", "d.txt")
        self.second_launch(bundle, args=["--", *more])
        self.assertEqual(wait_opened(shell, 2), [first, more])
        self.assertIsNone(shell.proc.poll())

    def test_names_that_do_not_exist_or_are_not_utf8_are_passed_on_and_logged(self):
        bundle = self.make_bundle()
        shell = self.start_loaded(bundle)
        missing = os.path.join(self.root, "missing.txt")
        odd = os.fsdecode(os.path.join(self.root, "odd").encode() + b"\xff.txt")
        with open(odd, "w") as f:
            f.write("x")
        self.second_launch(bundle, args=[missing, odd])
        self.assertEqual(wait_opened(shell, 1),
                         [[missing, os.path.join(self.root, "odd\ufffd.txt")]])
        shell.wait_log(r"opened file does not exist: .*missing\.txt$")
        shell.wait_log(r"opened file name is not UTF-8: .*odd\ufffd\.txt$")
        self.assertIsNone(shell.proc.poll())

    def test_desktop_entry_launches_hand_files_to_the_running_instance(self):
        bundle = self.make_bundle()
        shell = self.start_loaded(bundle)
        installed = subprocess.run([ORIOLE_BIN, "--bundle", bundle.path,
                                    "--install-desktop-entry"], env=shell.env,
                                   capture_output=True, text=True, timeout=30)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        entry = installed.stdout.strip()
        self.assertEqual(entry, os.path.join(shell.env["XDG_DATA_HOME"], "applications",
                                             "org.oriole.E2E.desktop"))
        files = self.make_files("e.txt", "f $x%.txt")
        # The desktop's own launcher reads the entry and starts it with the files.
        launcher = ("import sys, gi\n"
                    "gi.require_version('Gio', '2.0')\n"
                    "from gi.repository import Gio\n"
                    "info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])\n"
                    "print(info.get_name())\n"
                    "info.launch([Gio.File.new_for_path(p) for p in sys.argv[2:]], None)\n")
        python = system_python()
        if not python:
            self.skipTest("no Python with the GObject bindings")
        launched = subprocess.run([python, "-c", launcher, entry, *files], env=shell.env,
                                  capture_output=True, text=True, timeout=30)
        self.assertEqual(launched.returncode, 0, launched.stderr)
        self.assertEqual(launched.stdout.strip(), "E2E App")
        self.assertEqual(wait_opened(shell, 1, timeout=60), [files])


class BusIdentity(ShellTestCase):
    """What reaches a running application over the session bus."""

    def bus(self, script, *args):
        """Runs the Python script with the D-Bus bindings on the module's private session bus
        (as `bus`, with the arguments in sys.argv); answers what it printed."""
        python = system_python()
        if not python:
            self.skipTest("no Python with the D-Bus bindings")
        prelude = "import dbus, json, sys\nbus = dbus.bus.BusConnection(%r)\n" % (
            self.display.bus_address,)
        done = subprocess.run([python, "-c", prelude + script, *args], capture_output=True,
                              text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def test_bundles_with_ids_that_are_no_bus_names_each_run_their_own_instance(self):
        ids = {"A": "my app (A)", "B": "\u00dcn\u00efcode.B"}
        bundles = {key: self.make_bundle(info=dict(DEFAULT_INFO, CFBundleIdentifier=bundle_id,
                                                   CFBundleName="App" + key,
                                                   CFBundleDisplayName="App " + key))
                   for key, bundle_id in ids.items()}
        first = self.start_loaded(bundles["A"])
        private = os.path.join(self.root, "b-private.txt")
        with open(private, "w") as f:
            f.write("B's own")
        second = self.start(bundles["B"], args=[private])
        second.wait_page()
        self.assertEqual(wait_opened(second, 1), [[private]])
        time.sleep(1)
        self.assertIsNone(second.proc.poll())
        self.assertEqual(opened_lists(first), [])
        names = json.loads(self.bus("print(json.dumps([str(n) for n in bus.list_names()]))"))
        self.assertIn("org.oriole.App.id_my_20app_20_28A_29", names)
        self.assertIn("org.oriole.App.id__C3_9Cn_C3_AFcode_2EB", names)
        # Each keeps its defaults in a folder of its own, named by its id.
        for key, shell in (("A", first), ("B", second)):
            self.assertTrue(shell.eval("oriole.app.setUserLanguage('x-%s')" % key))
            with open(os.path.join(shell.env["XDG_CONFIG_HOME"], ids[key], "defaults.json"),
                      encoding="utf-8") as f:
                self.assertEqual(json.load(f)["userLanguage"], "x-" + key)

    def test_only_local_files_handed_over_the_bus_reach_the_page(self):
        shell = self.start_loaded(self.make_bundle())
        good = os.path.join(self.root, "good file.txt")
        with open(good, "w") as f:
            f.write("good")
        bad = ["http://evil.example/x", "javascript:alert(1)", "data:,hello", "",
               "file://" + self.root + "/two%0Alines.txt", self.root + "/raw\nline.txt"]
        # What any process on the bus can do: org.freedesktop.Application.Open.
        open_items = ("app = bus.get_object('org.oriole.E2E', '/org/oriole/E2E')\n"
                      "app.Open(json.loads(sys.argv[1]), {},"
                      " dbus_interface='org.freedesktop.Application')\n")
        self.bus(open_items, json.dumps(bad))
        self.bus(open_items, json.dumps(bad + ["file://" + good.replace(" ", "%20")]))
        self.assertEqual(wait_opened(shell, 1), [[good]])
        dropped = [l for l in shell.lines() if "opened item dropped" in l]
        self.assertEqual(len(dropped), 2 * len(bad), "\n".join(shell.lines()))
        time.sleep(0.5)
        self.assertEqual(opened_lists(shell), [[good]])


class Windows(ShellTestCase):
    def test_closing_keeps_the_app_and_the_menu_item_brings_the_same_page_back(self):
        shell = self.start_loaded(self.make_bundle())
        shell.eval("window.kept = 42")
        url = shell.state()["url"]
        item = lambda state: [i for m in state["menu"] for i in m.get("items", [])
                              if i["tag"] == 810][0]
        self.assertTrue(item(shell.state())["hidden"])
        state = shell.command("close")
        self.assertFalse(state["visible"])
        self.assertFalse(item(state)["hidden"])
        shell.wait_log(r"-applicationShouldTerminateAfterLastWindowClosed:$")
        time.sleep(0.5)
        self.assertIsNone(shell.proc.poll())

        state = shell.command("menu 810")
        self.assertTrue(state["visible"])
        self.assertTrue(item(state)["hidden"])
        self.assertEqual(state["url"], url)
        self.assertEqual(shell.eval("window.kept"), 42)

    def test_a_second_launch_without_files_reopens_the_closed_window(self):
        bundle = self.make_bundle()
        shell = self.start_loaded(bundle)
        self.assertFalse(shell.command("close")["visible"])
        other = Shell(self.display, self.root, bundle.path)
        self.shells.append(other)
        self.assertEqual(other.wait_exit(timeout=30), 0)
        eventually(lambda: shell.state()["visible"])
        self.assertEqual(opened_lists(shell), [])

    def test_quits_after_the_last_window_when_configured(self):
        config = {"AppExInfo": {"enableShouldTerminateAfterLastWindowClosed": True}}
        shell = self.start_loaded(self.make_bundle(config=config))
        shell.proc.stdin.write("close\n")  # no answer comes: the shell quits
        shell.proc.stdin.flush()
        self.assertEqual(shell.wait_exit(timeout=30), 0)
        shell.wait_log(r"-applicationShouldTerminateAfterLastWindowClosed:$")
        shell.wait_log(r"App exit$")

    def test_hide_and_unhide_are_logged(self):
        shell = self.start_loaded(self.make_bundle())
        shell.eval("oriole.app.hide(), 1")
        shell.wait_log(r"-applicationDidHide:$")
        shell.eval("oriole.app.unhide(), 1")
        shell.wait_log(r"-applicationDidUnhide:$")
        self.assertTrue(shell.state()["visible"])


if __name__ == "__main__":
    unittest.main()
