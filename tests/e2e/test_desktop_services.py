"""The notice members against real desktop services: notifications and the launcher badge on
the module's private session bus (recorded by fake_notifications.py), alert panels through the
dialog layer, sounds played by libcanberra into a null ALSA sink, the CLIPBOARD selection shared
with another X client (xclip), and the installed fonts."""

import json
import os
import shutil
import subprocess
import time
import unittest

from harness import ShellTestCase, system_python, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = system_python()
THEME_SOUND = "/usr/share/sounds/freedesktop/stereo/complete.oga"
ALL_BITS = 2 ** 64  # what 18446744073709551615 reads as in script


def one_line(script):
    """The test-control channel takes one line a command."""
    return " ".join(line.strip() for line in script.splitlines())


class DesktopServices(ShellTestCase):
    def start_notification_service(self):
        """The recording notification service; answers its record file."""
        record = os.path.join(self.root, "notifications.log")
        service = subprocess.Popen(
            [SYSTEM_PYTHON, os.path.join(HERE, "fake_notifications.py"), record],
            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.display.bus_address),
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (service.terminate(), service.wait(timeout=10)))
        self.assertEqual(service.stdout.readline().strip(), "ready")
        service.stdout.close()
        return record

    def read_records(self, record, count, timeout=10):
        deadline = time.monotonic() + timeout
        lines = []
        while time.monotonic() < deadline:
            if os.path.exists(record):
                with open(record, encoding="utf-8") as f:
                    lines = f.read().splitlines()
                if len(lines) >= count:
                    break
            time.sleep(0.05)
        return [json.loads(line) for line in lines]

    @unittest.skipUnless(SYSTEM_PYTHON, "needs python3 with dbus and gi")
    def test_notice_exists_only_with_a_notification_service(self):
        shell = self.start_loaded(self.make_bundle())
        self.assertEqual(shell.eval("oriole.notice"), None)
        self.start_notification_service()
        shell.eval("location.reload(), 0")
        time.sleep(0.5)
        shell.wait_page()
        self.assertEqual(shell.eval("typeof oriole.notice.notify"), "function")

    @unittest.skipUnless(SYSTEM_PYTHON, "needs python3 with dbus and gi")
    def test_notify_sends_title_only_and_the_badge_signal_carries_the_count(self):
        record = self.start_notification_service()
        shell = self.start_loaded(self.make_bundle())
        self.assertEqual(shell.eval("oriole.notice.notify(JSON.stringify({title: 'Saved'}))"), "")
        self.assertEqual(shell.eval(
            "oriole.notice.notify(JSON.stringify({title: 'Two', content: 'lines\\nhere'}))"), "")
        shell.eval("oriole.dock.setBadge('5'), 0")
        self.assertEqual(shell.eval("oriole.dock.badge"), "5")
        shell.eval("oriole.dock.badge = 'new', 0")
        shell.eval("oriole.dock.setBadge(), 0")
        self.assertEqual(shell.eval("oriole.dock.badge"), None)
        records = self.read_records(record, 5)
        notes = [r for r in records if r[0] == "Notify"]
        self.assertEqual([(n[1], n[2], n[3]) for n in notes],
                         [("E2E App", "Saved", ""), ("E2E App", "Two", "lines\nhere")])
        self.assertEqual(notes[0][4].get("desktop-entry"), "org.oriole.E2E")
        updates = [r for r in records if r[0] == "Update"]
        self.assertEqual(updates, [
            ["Update", "application://org.oriole.E2E.desktop", {"count": 5, "count-visible": True}],
            ["Update", "application://org.oriole.E2E.desktop", {"count": 0, "count-visible": False}],
            ["Update", "application://org.oriole.E2E.desktop", {"count": 0, "count-visible": False}],
        ])

    @unittest.skipUnless(SYSTEM_PYTHON, "needs python3 with dbus and gi")
    def test_alert_edge_cases_through_the_dialog_layer(self):
        self.start_notification_service()
        # (options, scripted answer or None when nothing may be shown, answer, logged dialog)
        cases = [
            ({"title": "One", "message": "Sure?", "buttons": ["OK"]}, {"button": "OK"}, 1,
             {"message": "One", "informative": "Sure?", "buttons": ["OK"], "style": "alert"}),
            ({"buttons": ["A", "B", "C", "D"], "message": "x", "alertType": "Critical"},
             {"button": "C"}, ALL_BITS,
             {"message": "", "informative": "x", "buttons": ["A", "B", "C"], "style": "critical"}),
            ({"buttons": ["Yes", "No"], "message": 42, "alertType": "Information"},
             {"button": "No"}, 0,
             {"message": "", "informative": "42", "buttons": ["Yes", "No"],
              "style": "informational"}),
            # Megabytes of text would take GTK seconds to lay out: the panel shows the start.
            ({"message": "m" * 300000, "buttons": ["OK"]}, {"button": "OK"}, 1,
             {"informative": "m" * 4096 + "\u2026"}),
            ({"buttons": ["1", "2", "3", "4", "5"]}, None, ALL_BITS, None),
            ({"buttons": []}, None, ALL_BITS, None),
            ({"buttons": ["OK"], "alertType": "Warning"}, None, ALL_BITS, None),
        ]
        answers = os.path.join(self.root, "answers.json")
        with open(answers, "w") as f:
            json.dump([c[1] for c in cases if c[1] is not None], f)
        shell = self.start_loaded(self.make_bundle(),
                                  extra_env={"ORIOLE_TEST_DIALOGS": answers})
        for number, (options, _, expected, logged) in enumerate(cases):
            with self.subTest(options=options):
                start = len(shell.lines())
                answer = shell.command("eval oriole.notice.alert(%s)"
                                       % json.dumps(json.dumps(options)), timeout=60)
                self.assertEqual(answer.get("result"), expected)
                marker = "alert case %d done" % number
                shell.command("eval console.log(%s), 0" % json.dumps(marker))
                shell.wait_log(marker)
                dialogs = [json.loads(l.split("dialog: ", 1)[1])
                           for l in shell.lines()[start:] if "dialog: " in l]
                if logged is None:
                    self.assertEqual(dialogs, [])
                else:
                    self.assertEqual(len(dialogs), 1)
                    self.assertEqual(dialogs[0]["kind"], "alert-panel")
                    self.assertEqual({k: dialogs[0].get(k) for k in logged}, logged)

    def test_sounds_finish_into_a_null_sink_and_call_their_own_functions(self):
        os.makedirs(self.home, exist_ok=True)
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\n")
        bundle = self.make_bundle()
        sounds = os.path.join(bundle.resources, "sounds")
        os.makedirs(sounds)
        shutil.copy(THEME_SOUND, os.path.join(sounds, "ding.oga"))
        os.mkfifo(os.path.join(sounds, "pipe.oga"))  # must never hold up the shell
        shell = self.start_loaded(bundle)
        shell.eval(one_line("""(() => { window.done = [];
            const s = oriole.sound;
            s.play('sounds/pipe.oga');
            s.playWithCB('sounds/pipe.oga', () => done.push('pipe'));
            s.playSystemWithCB('no-such-sound', () => done.push('unknown'));
            s.playSystemWithCB('bell', (name) => done.push('a:' + name));
            s.playSystemWithCB('complete', (name) => done.push('b:' + name));
            s.playWithCB('sounds/ding.oga', (...args) => done.push('c:' + args.length));
            s.playWithCB('sounds/ding.oga', undefined);
            s.playSystem('bell');
            return 0; })()"""))
        wait_for(shell, "done.slice().sort()", ["a:bell", "b:complete", "c:0"])
        time.sleep(1)  # nothing else comes
        self.assertEqual(shell.eval("done.length"), 3)

    @unittest.skipUnless(shutil.which("xclip"), "needs xclip")
    def test_clipboard_text_is_shared_with_another_x_client_and_other_content_goes(self):
        shell = self.start_loaded(self.make_bundle())
        env = dict(os.environ, DISPLAY=self.display.display)

        def xclip_out(target="UTF8_STRING"):
            return subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", target],
                                  env=env, capture_output=True, text=True, timeout=20)

        def xclip_in(data, target):
            owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", target,
                                      "-i"], env=env, stdin=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
            owner.stdin.write(data)
            owner.stdin.close()
            self.addCleanup(lambda: (owner.kill(), owner.wait(timeout=10)))
            time.sleep(0.5)  # it owns the selection once it has read its input

        text = "héllo\nwörld 100% %@"
        shell.eval("oriole.clipboard.copy(%s), 0" % json.dumps(text))
        self.assertEqual(shell.eval("oriole.clipboard.paste()"), text)
        self.assertEqual(xclip_out().stdout, text)

        xclip_in("from xclip ✓".encode(), "UTF8_STRING")
        self.assertEqual(shell.eval("oriole.clipboard.paste()"), "from xclip ✓")

        with open(THEME_SOUND, "rb") as f:
            xclip_in(f.read(), "audio/ogg")
        self.assertEqual(shell.eval("oriole.clipboard.paste()"), "")
        shell.eval("oriole.clipboard.copy('plain'), 0")
        targets = xclip_out("TARGETS").stdout.split()
        self.assertNotIn("audio/ogg", targets)
        self.assertIn("UTF8_STRING", targets)
        self.assertEqual(xclip_out().stdout, "plain")
        shell.eval("oriole.clipboard.copy({}), 0")
        self.assertNotIn("UTF8_STRING", xclip_out("TARGETS").stdout.split())
        self.assertEqual(shell.eval("oriole.clipboard.paste()"), "")

    def test_fonts_answer_the_installed_families_and_pango_metrics(self):
        shell = self.start_loaded(self.make_bundle())
        fonts = shell.eval(one_line("""(() => { const f = oriole.fonts; return {
            families: f.availableFontFamilies(), names: f.availableFonts(),
            members: f.availableMembersOfFontFamily('DejaVu Sans'),
            none: f.availableMembersOfFontFamily('No Such Family'),
            line12: f.defaultLineHeightForFont('DejaVu Sans', 12),
            line24: f.defaultLineHeightForFont('DejaVuSans-Bold', 24),
            unknown: f.defaultLineHeightForFont('No Such Font', 12) }; })()"""))
        self.assertIn("DejaVu Sans", fonts["families"])
        self.assertEqual(fonts["families"], sorted(fonts["families"]))
        self.assertIn("DejaVuSans-Bold", fonts["names"])
        members = {m[1]: m for m in fonts["members"]}
        self.assertEqual(members["Bold"][0], "DejaVuSans-Bold")
        self.assertEqual(members["Bold"][2:], [9, 2])
        self.assertEqual(members["Book"][2:], [5, 0])
        self.assertIsNone(fonts["none"])
        # DejaVu Sans: ascent + descent is about 1.16 em.
        self.assertTrue(12 < fonts["line12"] < 16, fonts["line12"])
        self.assertTrue(24 < fonts["line24"] < 32, fonts["line24"])
        self.assertEqual(fonts["unknown"], 0)


if __name__ == "__main__":
    unittest.main()
