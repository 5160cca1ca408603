"""oriole.app in the real shell: identity and queries, hand-offs recorded by a fake desktop
handler, control of the application, hostile arguments, and the desktop's sleep, wake and
activation reaching the page as events."""

import json
import os
import re
import subprocess
import time
import unittest

from harness import system_python, Shell, ShellTestCase, settled_state

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tools")

EVENTS_PAGE = """<!doctype html><html><body><h1>app</h1><script>
window.events = [];
for (const name of ['sleep', 'wake', 'appActivated'])
  document.addEventListener(name, (e) => events.push(e.data === undefined ? [name]
                                                                          : [name, e.data]));
</script></body></html>"""


def one_line(script):
    """The test channel reads one command a line."""
    return " ".join(line.strip() for line in script.splitlines())


def private_data_dirs(root):
    """The system's data folders without their desktop entries: only the test's own entries
    (in the private data home) name applications."""
    data_dirs = os.path.join(root, "data-dirs")
    os.makedirs(data_dirs)
    for name in os.listdir("/usr/share"):
        if name != "applications":
            os.symlink(os.path.join("/usr/share", name), os.path.join(data_dirs, name))
    return data_dirs


def wait_for(predicate, timeout=20, interval=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()


class AppTestCase(ShellTestCase):
    def install_fake_handler(self):
        """Default handler for web links, mail and text files, and a "Fake Editor" entry:
        both record their arguments, one line each, instead of opening anything."""
        record = os.path.join(self.root, "handoffs.log")
        apps = os.path.join(self.home, ".local", "share", "applications")
        os.makedirs(apps, exist_ok=True)
        script = os.path.join(self.root, "fake-handler.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%%s\\n' \"$a\" >> '%s'; done\n"
                    % record)
        os.chmod(script, 0o755)
        with open(os.path.join(apps, "fake-handler.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Fake Handler\nExec=%s %%u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;"
                    "x-scheme-handler/mailto;text/plain;\n" % script)
        with open(os.path.join(apps, "fake-editor.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Fake Editor\n"
                    "Exec=%s launched-editor\n" % script)
        os.makedirs(os.path.join(self.home, ".config"), exist_ok=True)
        with open(os.path.join(self.home, ".config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(
                "%s=fake-handler.desktop\n" % t for t in (
                    "x-scheme-handler/http", "x-scheme-handler/https",
                    "x-scheme-handler/mailto", "text/plain")))
        self.record = record
        return record

    def recorded(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return f.read().splitlines()

    def settle_handoffs(self, shell, expected):
        """Hands over a sentinel link and waits until it and everything expected are recorded;
        answers the sorted record (hand-offs run as separate processes, in any order)."""
        sentinel = "https://example.invalid/sentinel"
        shell.eval("oriole.app.open(%s)" % json.dumps(sentinel))
        wanted = sorted(expected + [sentinel])
        wait_for(lambda: len(self.recorded()) >= len(wanted), timeout=30)
        time.sleep(1.0)  # anything opened by mistake would have arrived by now
        return sorted(self.recorded()), wanted


class Identity(AppTestCase):
    def test_edge_cases_of_the_getters(self):
        info = {"CFBundleName": "Edge", "CFBundleIdentifier": "org.oriole.Edge",
                "CFBundleShortVersionString": "3.1", "CFBundleVersion": "77"}
        bundle = self.make_bundle(info=info, config={"AppExInfo": {"BuyURL": "https://b.example"}})
        shell = self.start_loaded(bundle)
        app = shell.eval(one_line("""(() => { const a = oriole.app; return {
            name: a.getAppName(), version: a.getAppVersion(), build: a.getAppBuildVersion(),
            id: a.getAppIdentifier(), os: a.getAppRunOnOS(), argv: a.getAppArgv(),
            fonts: JSON.parse(a.getAvailableFonts()), buy: a.getBuyURL(), faq: a.getFAQURL(),
            port: a.getHttpServerPort(), iap: a.getIAPEnable(), sandbox: a.getSandboxEnable(),
            idle: a.systemIdleTime(), ip: a.getLocalIP(), md5: a.md5Digest('abc'),
            k: a.getFileSizeString1000(1500000), ki: a.getFileSizeString1024(1048576),
            languages: JSON.parse(a.curAppleSupportLanguagesJSONString()),
            stamps: [a.getNowTimeStamp(), Date.now() / 1000], typeofLocalIP: typeof a.getLocalIP,
            hasAgentHelper: typeof a.registerNewXPCService }; })()"""))
        # No CFBundleDisplayName: the name is the missing key's "%@" text.
        self.assertEqual(app["name"], "(null)")
        self.assertEqual([app["version"], app["build"], app["id"], app["os"]],
                         ["3.1", "77", "org.oriole.Edge", "Linux"])
        self.assertEqual(app["argv"], ["--bundle", bundle.path])
        self.assertIsInstance(app["fonts"]["fonts"], list)
        self.assertEqual([app["buy"], app["faq"]], ["https://b.example", ""])
        self.assertEqual([app["port"], app["iap"], app["sandbox"]], [0, False, False])
        self.assertGreaterEqual(app["idle"], 0)
        self.assertNotRegex(app["ip"], r"^127")
        self.assertEqual(app["md5"], "900150983cd24fb0d6963f7d28e17f72")
        self.assertEqual([app["k"], app["ki"]], ["1.5MB", "1024.0KB"])
        self.assertTrue(app["languages"])
        stamp, now = app["stamps"]
        self.assertIsInstance(stamp, int)  # whole seconds, not milliseconds
        self.assertLessEqual(abs(stamp - now), 2)
        self.assertEqual([app["typeofLocalIP"], app["hasAgentHelper"]], ["function", "function"])

        defaults = json.loads(shell.eval("oriole.app.getUserDefaultInfoString()"))
        self.assertIn("sys_lastLaunchTime", defaults)  # what the window member stored
        self.assertTrue(shell.eval("oriole.app.setUserLanguage('fr')"))
        self.assertEqual(shell.eval("oriole.app.curUserLanguage()"), "fr")

    def test_demo_about_panel_shows_the_getters_and_events(self):
        demo = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                            "demo.app")
        shell = Shell(self.display, self.root, os.path.abspath(demo))
        self.shells.append(shell)
        shell.wait_page()
        panel = shell.eval("['about-name', 'about-version', 'about-os', 'about-login']"
                           ".map((id) => { const e = document.getElementById(id);"
                           " return e.type === 'checkbox' ? e.checked : e.textContent; })")
        self.assertEqual(panel, ["Oriole Demo", "0.1.0 (1)", "Linux", False])
        shell.eval("document.dispatchEvent(new Event('wake')), 1")
        self.assertRegex(shell.eval("document.getElementById('about-events').textContent"),
                         r"wake$")

    def test_started_without_arguments_the_argv_is_empty(self):
        bundle = self.make_bundle()
        shell = Shell(self.display, self.root, None, {"ORIOLE_BUNDLE": bundle.path})
        self.shells.append(shell)
        shell.wait_page()
        self.assertEqual(shell.eval("oriole.app.getAppArgv()"), [])

    def test_login_item_is_one_autostart_entry(self):
        shell = self.start_loaded(self.make_bundle())
        autostart = os.path.join(self.home, ".config", "autostart")
        self.assertEqual(shell.eval("oriole.app.isStartAtLogin()"), False)
        shell.eval("oriole.app.setStartAtLogin(true), oriole.app.setStartAtLogin(true)")
        self.assertEqual(os.listdir(autostart), ["org.oriole.E2E.desktop"])
        self.assertEqual(shell.eval("oriole.app.isStartAtLogin()"), True)
        shell.eval("oriole.app.setStartAtLogin(false)")
        self.assertEqual(os.listdir(autostart), [])

    def test_user_agent_has_one_safari_product_and_refused_texts_change_nothing(self):
        shell = self.start_loaded(self.make_bundle())

        def reloaded_agent():
            shell.eval("location.reload()")
            time.sleep(0.5)
            shell.wait_page()
            return shell.eval("navigator.userAgent")

        standard = shell.eval("navigator.userAgent")
        self.assertEqual(standard.count("Safari/"), 1, standard)
        shell.eval("oriole.app.setCustomUserAgent('OrioleTest/1.0 (e2e)')")
        self.assertEqual(reloaded_agent(), "OrioleTest/1.0 (e2e)")
        # Texts the engine would refuse: bad input, logged, the agent as it was.
        refused = ["Bad\r\nX-Forged: 1", "Oriole/1.0 \u00e9t\u00e9", "Oriole (\u20ac)",
                   "(first) Oriole", "Oriole/1/2", "Oriole\u0007"]
        for text in refused:
            shell.eval("oriole.app.setCustomUserAgent(%s), 0" % json.dumps(text))
        self.assertEqual(reloaded_agent(), "OrioleTest/1.0 (e2e)")
        self.assertEqual(len([l for l in shell.lines() if "not a user-agent text" in l]),
                         len(refused))
        shell.eval("oriole.app.setCustomUserAgent('')")
        self.assertEqual(reloaded_agent(), standard)
        self.assertEqual([l for l in shell.lines() if "CRITICAL" in l], [])


class HandOffs(AppTestCase):
    def test_links_files_applications_and_mail_reach_the_fake_handler(self):
        self.install_fake_handler()
        text_file = os.path.join(self.root, "notes.txt")
        with open(text_file, "w") as f:
            f.write("notes\n")
        shell = self.start_loaded(self.make_bundle())
        calls = [
            ("open", "https://example.invalid/page?x=1#top"),
            ("openFile", text_file),
            ("launch", "Fake Editor"),
            ("sendEmailWithMail", json.dumps({"toAddress": "ada@example.org"})),
            ("sendEmailWithMail", json.dumps({"toAddress": "b@example.org",
                                              "subject": "Hello there", "body": "Hi",
                                              "senderAddress": "me@example.org"})),
            # Nothing of these opens.
            ("sendEmailWithMail", json.dumps({"toAddress": "c@example.org",
                                              "subject": "two\nlines"})),
            ("sendEmailWithMail", "{not json"),
            ("open", "https://example.invalid/a b"),
            ("open", "https://example.invalid/\u0000nul"),
            ("openFile", os.path.join(self.root, "missing.txt")),
            ("launch", "No Such Application"),
        ]
        for operation, argument in calls:
            self.assertIsNone(shell.eval("oriole.app.%s(%s)" % (operation, json.dumps(argument))))
        got, wanted = self.settle_handoffs(shell, [
            "https://example.invalid/page?x=1#top",
            text_file,  # a local file reaches its handler as a path
            "launched-editor",
            "mailto:ada@example.org?Subject=(null)&body=(null)",
            "mailto:b@example.org?Subject=Hello%20there&body=Hi",
        ])
        self.assertEqual(got, wanted)

    def test_hostile_arguments_get_an_answer_and_open_nothing(self):
        self.install_fake_handler()
        shell = self.start_loaded(self.make_bundle())
        skipped = ["terminate", "relaunch"]
        result = shell.eval(one_line("""(() => {
            const hostile = [undefined, null, 42, -1, NaN, true, {}, [], {toAddress: 'x@y'},
                             '{"toAddress": 5, "subject": {"a": 1}}', '{not json',
                             'http://x/\\u0000y', 'a\\nb', '\\ud800', '%@%n%s',
                             'x'.repeat(1 << 20), () => 1, new Date(0), oriole.path];
            const failures = [];
            let calls = 0;
            for (const op of Object.keys(oriole.app)) {
              if (typeof oriole.app[op] !== 'function' || SKIPPED.includes(op)) continue;
              for (const value of hostile) {
                try { oriole.app[op](value); calls++; }
                catch (e) { if (!(e instanceof Error)) failures.push(op + ': ' + e); }
              }
            }
            oriole.app.unhide();
            return {calls, failures};
        })()""".replace("SKIPPED", json.dumps(skipped))))
        self.assertEqual(result["failures"], [])
        self.assertGreater(result["calls"], 40 * 19)
        got, wanted = self.settle_handoffs(shell, [])
        self.assertEqual(got, wanted)
        self.assertIsNone(shell.proc.poll())
        self.assertTrue(settled_state(shell)["visible"])


class Control(AppTestCase):
    def test_hide_unhide_and_attention(self):
        shell = self.start_loaded(self.make_bundle())
        self.assertTrue(shell.state()["visible"])
        shell.eval("oriole.app.hide()")
        self.assertFalse(shell.state()["visible"])
        shell.eval("oriole.app.unhide()")
        self.assertTrue(shell.state()["visible"])
        shell.eval("oriole.app.beep(), oriole.app.activate()")
        self.assertTrue(shell.state()["visible"])

    def test_terminate_takes_the_normal_path(self):
        shell = self.start_loaded(self.make_bundle())
        shell.eval("setTimeout(() => oriole.app.terminate(), 300), 1")
        self.assertEqual(shell.wait_exit(timeout=30), 0)
        shell.wait_log(r"App exit$")

    def test_relaunch_starts_a_new_instance(self):
        bundle = self.make_bundle()
        shell = self.start_loaded(bundle)
        first = shell.proc.pid
        # The new instance shares the shell's streams: it ends before they are closed.
        self.shells.remove(shell)
        self.addCleanup(shell.stop)
        self.addCleanup(stop_instances_of, bundle.path)
        shell.eval("setTimeout(() => oriole.app.relaunch(), 300), 1")
        self.assertEqual(shell.wait_exit(timeout=30), 0)
        # The new instance writes to the same error stream: its process report names it.
        pids = wait_for(lambda: [int(p) for p in re.findall(r"\tPID: (\d+)",
                                                             "\n".join(shell.lines()))
                                 if int(p) != first], timeout=60)
        self.assertTrue(pids, "no new instance; log:\n" + "\n".join(shell.lines()))
        pid = pids[0]
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            argv = f.read().split(b"\0")
        self.assertEqual(argv[1:3], [b"--bundle", bundle.path.encode()])


def stop_instances_of(bundle_path):
    """Ends the shells this test's relaunch started for its bundle, by their process ids."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if bundle_path.encode() in argv and argv[0].endswith(b"oriole"):
            try:
                os.kill(int(entry), 15)
            except OSError:
                pass


class SleepAndWake(AppTestCase):
    def setUp(self):
        super().setUp()
        self.python = system_python()
        if not self.python:
            self.skipTest("python3-dbus and python3-gi are needed for the stand-in logind")

    def test_prepare_for_sleep_reaches_the_page(self):
        system_bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(system_bus.stdout.close)
        self.addCleanup(system_bus.wait)
        self.addCleanup(system_bus.terminate)
        address = system_bus.stdout.readline().strip()
        logind = subprocess.Popen([self.python, os.path.join(TOOLS, "fake_logind.py"), address],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(logind.stdout.close)
        self.addCleanup(logind.wait)
        self.addCleanup(logind.stdin.close)
        self.assertEqual(logind.stdout.readline().strip(), "ready")

        shell = self.start_loaded(self.make_bundle(page=EVENTS_PAGE),
                                  extra_env={"DBUS_SYSTEM_BUS_ADDRESS": address})
        shell.wait_log(r"sleep and wake: watching PrepareForSleep", timeout=30)
        for command in ("sleep", "wake"):
            logind.stdin.write(command + "\n")
            logind.stdin.flush()
            self.assertEqual(logind.stdout.readline().strip(), "sent")
        self.assertEqual(wait_for(lambda: len(shell.eval("events")) >= 2 and
                                  shell.eval("events")), [["sleep"], ["wake"]])

    def test_without_logind_nothing_is_said(self):
        shell = self.start_loaded(self.make_bundle(page=EVENTS_PAGE), extra_env={
            "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=" + os.path.join(self.root, "no-bus")})
        self.assertEqual(shell.eval("oriole.app.getAppRunOnOS()"), "Linux")
        time.sleep(1.0)
        self.assertEqual(shell.eval("events"), [])
        self.assertFalse([l for l in shell.lines()
                          if re.search(r"Oriole\[\d+\] (ERROR|WARNING)|sleep", l)])


class Activation(AppTestCase):
    def setUp(self):
        super().setUp()
        self.python = system_python()
        if not self.python:
            self.skipTest("python3-gi is needed for another application's window")

    def other_window(self, wm_class):
        env = dict(os.environ, DISPLAY=self.display.display, GDK_BACKEND="x11",
                   NO_AT_BRIDGE="1", XDG_DATA_HOME=os.path.join(self.home, ".local", "share"))
        proc = subprocess.Popen([self.python, os.path.join(TOOLS, "other_window.py"), wm_class],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        self.addCleanup(proc.stdout.close)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.stdin.close)
        line = proc.stdout.readline().strip()
        self.assertTrue(line.startswith("xid "), line)
        return int(line.split()[1])

    def set_active(self, xid):
        subprocess.run(["xprop", "-display", self.display.display, "-root", "-f",
                        "_NET_ACTIVE_WINDOW", "32x", "-set", "_NET_ACTIVE_WINDOW", hex(xid)],
                       check=True)

    def shell_window(self, shell):
        """The shell's mapped top-level window, found by its process id."""
        tree = subprocess.run(["xwininfo", "-display", self.display.display, "-root",
                               "-children"], capture_output=True, text=True).stdout
        for xid in re.findall(r"^\s+(0x[0-9a-f]+)", tree, re.M):
            props = subprocess.run(["xprop", "-display", self.display.display, "-id", xid,
                                    "_NET_WM_PID"], capture_output=True, text=True).stdout
            info = subprocess.run(["xwininfo", "-display", self.display.display, "-id", xid],
                                  capture_output=True, text=True).stdout
            if props.strip().endswith("= %d" % shell.proc.pid) and "IsViewable" in info:
                return int(xid, 16)
        self.fail("no window of the shell")

    def test_attention_is_asked_for_while_another_window_has_the_focus(self):
        shell = self.start_loaded(self.make_bundle())
        self.assertTrue(wait_for(lambda: shell.state()["active"]))
        shell.eval("oriole.app.bounce()")  # the user is at the window: nothing to ask
        self.assertFalse(shell.state()["urgent"])
        self.other_window("FocusTaker")
        self.assertTrue(wait_for(lambda: not shell.state()["active"]))
        shell.eval("oriole.app.bounce()")
        self.assertTrue(shell.state()["urgent"])
        shell.eval("oriole.app.activate()")  # the user came back: the request is over
        self.assertTrue(wait_for(lambda: not shell.state()["urgent"]))

    def test_activating_windows_of_other_applications_and_of_this_one(self):
        apps = os.path.join(self.home, ".local", "share", "applications")
        os.makedirs(apps, exist_ok=True)
        entry = os.path.join(apps, "other-app.desktop")
        with open(entry, "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Other App\nExec=/bin/true\n"
                    "StartupWMClass=OtherApp\n")
        bundle = self.make_bundle(page=EVENTS_PAGE)
        # Only the test's own desktop entries: a window without one is named by its process.
        shell = self.start_loaded(bundle,
                                  extra_env={"XDG_DATA_DIRS": private_data_dirs(self.root)})
        shell.eval("oriole.app.getAppName()")  # the member exists, so it watches
        other = self.other_window("OtherApp")
        stranger = self.other_window("NoEntryApp")

        def events(count):
            return wait_for(lambda: len(shell.eval("events")) >= count and shell.eval("events"),
                            timeout=20)

        self.set_active(other)
        self.assertEqual(events(1)[0], ["appActivated", {
            "localizedName": "Other App", "bundleURL": "file://" + entry}])
        self.set_active(other)  # the same application again: no event
        self.set_active(self.shell_window(shell))
        self.assertEqual(events(2)[1], ["appActivated", {
            "localizedName": "E2E App", "bundleURL": "file://" + bundle.path + "/"}])
        self.set_active(stranger)  # no desktop entry: named after its process
        got = events(3)
        self.assertEqual(len(got), 3)
        name, data = got[2]
        self.assertEqual(name, "appActivated")
        self.assertEqual(data["localizedName"], "python3")
        self.assertRegex(data["bundleURL"], r"^file:///.*python")


if __name__ == "__main__":
    unittest.main()
