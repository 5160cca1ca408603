"""The bridge as pages meet it: the root in every frame, synchronous calls, errors, new
windows, and a shell that survives abuse."""

import json
import os
import re
import signal
import subprocess
import sys
import time
import unittest

from harness import ShellTestCase, settled_state

FRAMES_PAGE = """<!doctype html><html><body>
<iframe id="inner" src="inner.html"></iframe>
<script>
window.mainValues = [oriole.path.homeDir(), KLXLabJs.path.tempDir(),
                     oriole === hostkitjs, oriole === KLXLabJs];
console.log("main ready");
</script></body></html>"""

INNER_PAGE = """<script>
window.innerValues = [oriole.path.homeDir(), KLXLabJs.path.tempDir(), oriole === hostkitjs];
console.log("inner ready");
</script>"""


def proc_rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class BridgeRoot(ShellTestCase):
    def test_every_frame_gets_the_same_root_with_the_temporary_home(self):
        bundle = self.make_bundle(page=FRAMES_PAGE, files={
            "Contents/Resources/public/inner.html": INNER_PAGE})
        shell = self.start_loaded(bundle)
        shell.wait_log(r"JavaScript console: inner\.html:\d+: inner ready$")
        shell.wait_log(r"JavaScript console: index\.html:\d+: main ready$")
        tmp = shell.eval("KLXLabJs.path.tempDir()")
        self.assertTrue(tmp.endswith("/"))
        self.assertEqual(shell.eval("mainValues"), [self.home, tmp, True, True])
        self.assertEqual(shell.eval("document.getElementById('inner').contentWindow.innerValues"),
                         [self.home, tmp, True])
        # Both frames see the same native members: what one stores the other reads.
        shell.eval("document.getElementById('inner').contentWindow.oriole.path"
                   ".setSelNameList_(['from-inner'])")
        self.assertEqual(shell.eval("oriole.path.selNameList()"), ["from-inner"])

    def test_members_survive_a_reload(self):
        shell = self.start_loaded(self.make_bundle())
        shell.eval("oriole.path.setSelNameList_(['kept', 1])")
        shell.eval("location.reload()")
        time.sleep(0.5)
        shell.wait_page()
        self.assertEqual(shell.eval("oriole.path.selNameList()"), ["kept", 1])

    def test_unknown_operation_throws_and_the_shell_keeps_running(self):
        shell = self.start_loaded(self.make_bundle())
        result = shell.eval("(() => { try { oriole.path.noSuchThing(); return 'no error'; }"
                            " catch (e) { return e.name; } })()")
        self.assertEqual(result, "TypeError")
        self.assertEqual(shell.eval("typeof oriole.path.homeDir"), "function")
        self.assertEqual(shell.eval("oriole.path.getUpdateEnvString('${HOME}/x')"),
                         self.home + "/x")

    def test_console_line_is_exact(self):
        page = "<script>\nconsole.log('exact %d', 'text');\n</script>"
        shell = self.start_loaded(self.make_bundle(page=page))
        shell.wait_log(r"INFO: JavaScript console: index\.html:2: exact %d$")


# (script, scripted answer, what the script gets, the dialog's logged kind, buttons and text)
SCRIPT_DIALOGS = [
    ("alert('hello')", {"button": "OK"}, None, "alert", ["OK"], None),
    ("alert('unanswered')", {"cancel": True}, None, "alert", ["OK"], None),
    ("confirm('sure?')", {"button": "Yes"}, True, "confirm", ["Yes", "No"], None),
    ("confirm('sure?')", {"button": "No"}, False, "confirm", ["Yes", "No"], None),
    ("confirm('sure?')", {"cancel": True}, False, "confirm", ["Yes", "No"], None),
    ("prompt('name?', 'Ada')", {"button": "OK", "text": "Grace \u00e9"}, "Grace \u00e9",
     "prompt", ["OK", "Cancel"], "Ada"),
    ("prompt('name?', 'Ada')", {"button": "OK"}, "Ada", "prompt", ["OK", "Cancel"], "Ada"),
    ("prompt('name?')", {"button": "Cancel", "text": "x"}, None, "prompt", ["OK", "Cancel"], ""),
    ("prompt('name?')", {"cancel": True}, None, "prompt", ["OK", "Cancel"], ""),
]


class PageDialogs(ShellTestCase):
    def test_script_dialogs_are_logged_answered_and_wait_for_the_answer(self):
        answers = os.path.join(self.root, "answers.json")
        with open(answers, "w") as f:
            json.dump([answer for _, answer, *_ in SCRIPT_DIALOGS], f)
        shell = self.start_loaded(self.make_bundle(page="<script>window.results = []</script>"),
                                  extra_env={"ORIOLE_TEST_DIALOGS": answers})
        # Each dialog is opened from a timer, as a page would; the page waits in it, so each
        # answer is what the call returns.
        shell.command("eval setTimeout(() => { for (const f of [%s]) results.push(f()); }, 0), 0"
                      % ", ".join("() => " + script for script, *_ in SCRIPT_DIALOGS))
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and len(shell.eval("results")) < len(SCRIPT_DIALOGS):
            time.sleep(0.2)
        self.assertEqual(shell.eval("results"), [got for _, _, got, *_ in SCRIPT_DIALOGS])
        logged = [json.loads(line.split("dialog: ", 1)[1]) for line in shell.lines()
                  if "dialog: " in line]
        self.assertEqual(len(logged), len(SCRIPT_DIALOGS))
        for (script, _, _, kind, buttons, text), dialog in zip(SCRIPT_DIALOGS, logged):
            with self.subTest(script=script):
                self.assertEqual(dialog["kind"], kind)
                self.assertEqual(dialog["title"], "E2E App")
                self.assertEqual(dialog["message"], script.split("'")[1])
                self.assertEqual(dialog["buttons"], buttons)
                self.assertEqual(dialog.get("text"), text)

    def test_a_file_input_answers_through_the_file_chooser(self):
        answers = os.path.join(self.root, "answers.json")
        chosen = os.path.join(self.root, "chosen.txt")
        with open(chosen, "w") as f:
            f.write("picked")
        with open(answers, "w") as f:
            json.dump([{"files": [chosen]}], f)
        page = ("<input id='file' type='file' multiple>"
                "<script>window.results = []; document.getElementById('file').onchange ="
                " (e) => results.push([...e.target.files].map(f => f.name));</script>")
        shell = self.start_loaded(self.make_bundle(page=page),
                                  extra_env={"ORIOLE_TEST_DIALOGS": answers})
        shell.command("eval document.getElementById('file').click(), 0")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and len(shell.eval("results")) < 1:
            time.sleep(0.2)
        self.assertEqual(shell.eval("results[0]"), ["chosen.txt"])

    def test_the_file_input_chooser_waits_in_no_nested_loop(self):
        # No scripted answers: the real chooser stays up. The shell still answers the page and
        # quits at once, as nothing waits for the chooser.
        page = "<input id='file' type='file'>"
        shell = self.start_loaded(self.make_bundle(page=page))
        shell.command("eval document.getElementById('file').click(), 0")
        time.sleep(2)
        self.assertEqual(shell.eval("1 + 1"), 2)
        shell.command("quit")
        self.assertEqual(shell.wait_exit(timeout=15), 0)


class NewWindows(ShellTestCase):
    def test_link_to_a_new_window_goes_to_the_browser(self):
        record = self.install_fake_browser()
        page = ("<a id='out' href='https://example.invalid/page?x=1' target='_blank'>out</a>"
                "<script>console.log('link page')</script>")
        shell = self.start_loaded(self.make_bundle(page=page))
        before = shell.eval("location.href")
        shell.eval("document.getElementById('out').click()")
        deadline = time.monotonic() + 10
        recorded = ""
        while time.monotonic() < deadline and not recorded.endswith("\n"):
            time.sleep(0.1)
            if os.path.exists(record):
                with open(record) as f:
                    recorded = f.read()
        self.assertEqual(recorded.strip(), "https://example.invalid/page?x=1")
        self.assertEqual(shell.eval("location.href"), before)

    def test_window_open_makes_a_shell_window_with_its_own_root(self):
        popup = ("<script>console.log('popup home ' + oriole.path.homeDir() + ' ' +"
                 " (window.opener && window.opener.oriole !== oriole));</script>")
        bundle = self.make_bundle(files={"Contents/Resources/public/popup.html": popup})
        shell = self.start_loaded(bundle)
        shell.eval("void window.open('popup.html', 'pop', 'width=300,height=200')")
        shell.wait_log(r"JavaScript console: popup\.html:1: popup home %s true$" %
                       re.escape(self.home))

    def test_requested_window_is_the_last_window_the_page_opened(self):
        bundle = self.make_bundle(files={"Contents/Resources/public/popup.html": "<p>pop</p>"})
        shell = self.start_loaded(bundle)
        self.assertIsNone(shell.eval("oriole.requestedWindow"))
        shell.eval("void window.open('popup.html', 'one', 'width=300,height=200')")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and shell.eval("oriole.requestedWindow") is None:
            time.sleep(0.1)
        self.assertEqual(shell.eval("(() => { window.first = oriole.requestedWindow;"
                                    " return typeof first === 'object' && first !== null &&"
                                    " first === oriole.requestedWindow; })()"), True)
        shell.eval("void window.open('popup.html', 'two', 'width=300,height=200')")
        while time.monotonic() < deadline + 10 and shell.eval(
                "oriole.requestedWindow === first"):
            time.sleep(0.1)
        self.assertEqual(shell.eval("oriole.requestedWindow !== null && "
                                    "oriole.requestedWindow !== first"), True)


class Robustness(ShellTestCase):
    def test_tight_loop_of_calls_keeps_memory_flat(self):
        shell = self.start_loaded(self.make_bundle())
        shell.eval("for (let i = 0; i < 20000; i++) oriole.probe.noop(); 1")
        before = proc_rss_kb(shell.proc.pid)
        started = time.monotonic()
        count = shell.eval("(() => { let n = 0; for (let i = 0; i < 100000; i++) {"
                           " oriole.probe.noop(); n++; } return n; })()")
        self.assertEqual(count, 100000)
        after = proc_rss_kb(shell.proc.pid)
        # AddressSanitizer holds freed memory in quarantine, so its builds are not measured.
        if os.environ.get("ORIOLE_SANITIZED", "0") == "0":
            self.assertLess(after - before, 20 * 1024,
                            "RSS grew from %d to %d kB" % (before, after))
        self.assertLess(time.monotonic() - started, 120)
        self.assertIn("frame", shell.state())

    def test_killing_the_web_process_mid_calls_leaves_the_shell_responsive(self):
        shell = self.start_loaded(self.make_bundle())
        shell.command("eval setTimeout(() => { for (;;) oriole.probe.noop(); }, 0), 1")
        time.sleep(1.0)
        children = subprocess.run(["pgrep", "-P", str(shell.proc.pid), "WebKitWebProces"],
                                  capture_output=True, text=True).stdout.split()
        self.assertTrue(children)
        for pid in children:
            os.kill(int(pid), signal.SIGKILL)
        time.sleep(1.0)
        self.assertIsNone(shell.proc.poll())
        self.assertIn("frame", shell.state())


# Run by another process: connects to the bridge socket, tries what a stranger would, and
# reports whether any answer came back.
STRANGER = r"""
import json, os, socket, struct, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(3)
try:
    s.connect("\0" + sys.argv[1])
except OSError as e:
    print("refused"); sys.exit(0)
frames = [{"op": "describe", "class": "Path"}, {"op": "root", "page": int(sys.argv[2])},
          {"op": "bind", "nonce": os.urandom(16).hex()}, {"op": "root", "page": 1}, {"op": 1}]
try:
    for frame in frames:
        payload = json.dumps(frame).encode()
        s.sendall(struct.pack("<I", len(payload)) + payload)
    data = s.recv(4)
    print("answered" if data else "closed")
except socket.timeout:
    print("silent")
except OSError:
    print("closed")
"""


class Sealing(ShellTestCase):
    """Only the shell's own pages reach the bridge."""

    def bridge_socket_name(self, pid):
        with open("/proc/net/unix") as f:
            for line in f:
                match = re.search(r"@(oriole-bridge-%d-\d+)" % pid, line)
                if match:
                    return match.group(1)
        self.fail("no bridge socket for %d" % pid)

    def stranger(self, shell, **popen):
        name = self.bridge_socket_name(shell.proc.pid)
        python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        return subprocess.run([python, "-c", STRANGER, name, "1"], capture_output=True,
                              text=True, timeout=30, cwd="/", **popen).stdout.strip()

    def test_a_process_of_this_user_that_is_no_page_gets_no_answer(self):
        shell = self.start_loaded(self.make_bundle())
        self.assertIn(self.stranger(shell), ("closed", "silent"))
        self.assertEqual(shell.eval("oriole.path.homeDir()"), self.home)

    def test_a_process_of_another_user_is_refused(self):
        if os.getuid() != 0:
            self.skipTest("switching to the user nobody needs root; this run is uid %d"
                          % os.getuid())
        shell = self.start_loaded(self.make_bundle())

        def become_nobody():
            os.setgroups([])
            os.setgid(65534)
            os.setuid(65534)

        self.assertIn(self.stranger(shell, preexec_fn=become_nobody), ("closed", "refused"))
        shell.wait_log(r"bridge: refused a connection from uid 65534")
        self.assertEqual(shell.eval("oriole.path.homeDir()"), self.home)


# Calls thread-safe and main-thread operations in chunks, so frames and pages interleave; logs
# how many answers were wrong.
MIXED_CALLS = """<script>
function mixedCalls(name, rounds) {
  let wrong = 0, i = 0;
  function chunk() {
    for (const end = Math.min(i + 50, rounds); i < end; i++) {
      if (oriole.path.getFileName('d/' + name + i + '.txt') !== name + i + '.txt') wrong++;
      if (oriole.probe.echo([name, i])[1] !== i) wrong++;
      if (!(JSON.parse(oriole.window.getSize()).width > 0)) wrong++;
      if (oriole.path.checkPathIsDir('/') !== true) wrong++;
    }
    if (i < rounds) setTimeout(chunk, 0); else console.log('mixed ' + name + ' wrong ' + wrong);
  }
  chunk();
}
</script>"""


class Concurrency(ShellTestCase):
    def test_pages_and_frames_calling_at_once_get_their_own_answers_in_order(self):
        page = MIXED_CALLS + "<iframe id='inner' src='inner.html'></iframe>"
        bundle = self.make_bundle(page=page, files={
            "Contents/Resources/public/inner.html": MIXED_CALLS,
            "Contents/Resources/public/popup.html":
                MIXED_CALLS + "<script>mixedCalls('popup', 1500)</script>"})
        shell = self.start_loaded(bundle)
        shell.eval("void window.open('popup.html', 'pop', 'width=300,height=200')")
        shell.eval("mixedCalls('main', 1500); "
                   "document.getElementById('inner').contentWindow.mixedCalls('inner', 1500); 0")
        for name in ("main", "inner", "popup"):
            shell.wait_log(r"JavaScript console: \w+\.html:\d+: mixed %s wrong 0$" % name,
                           timeout=120)

    def test_an_assigned_member_reads_back_as_native_code_holds_it(self):
        shell = self.start_loaded(self.make_bundle())
        self.assertEqual(shell.eval("(() => { const p = oriole.path; oriole.path = 42;"
                                    " return oriole.path === p; })()"), True)
        self.assertEqual(shell.eval("(() => { oriole.window = oriole.path;"
                                    " return oriole.window === oriole.path; })()"), True)
        self.assertEqual(shell.eval("(() => { oriole.window = null; return oriole.window; })()"),
                         None)
        # The inner state is the page's: a reload makes the emptied member again.
        shell.eval("location.reload()")
        time.sleep(0.5)
        shell.wait_page()
        self.assertEqual(shell.eval("typeof oriole.window.getSize"), "function")


class WireValues(ShellTestCase):
    def test_values_round_trip_through_native_code(self):
        shell = self.start_loaded(self.make_bundle())
        cases = {
            "text": "'héllo \"quoted\" \\\\ back\\u2028sep</script>'",
            "numbers": "[0, -1.5, 1e300, 9007199254740991]",
            "booleans": "[true, false]",
            "null": "null",
            "nested": "({a: [1, {b: 'c'}], d: {e: null}})",
            "empty": "[[], {}]",
        }
        for name, literal in cases.items():
            with self.subTest(name):
                same = shell.eval("(() => { const v = %s; return JSON.stringify(oriole.probe.echo(v))"
                                  " === JSON.stringify(v); })()" % literal)
                self.assertTrue(same)
        self.assertEqual(shell.eval("oriole.probe.echo(undefined) === undefined"), True)
        self.assertEqual(shell.eval("(() => { const d = new Date(1700000000123);"
                                    " const r = oriole.probe.echo(d);"
                                    " return r instanceof Date && r.getTime(); })()"),
                         1700000000123)
        self.assertEqual(json.loads(shell.eval("oriole.probe.wire(new Date(5))")), {"$date": 5})
        self.assertEqual(shell.eval("oriole.probe.echo(oriole.path) === oriole.path"), True)
        # Where text is expected, what is not text in the page is bad input, never wire text.
        self.assertEqual(shell.eval("[() => 1, oriole, new Date(0), {a: 1}, [1], 5, true]"
                                    ".map(v => oriole.path.getFileName(v))"),
                         ["", "", "", "", "", "5", "true"])
        # A lone surrogate cannot be carried as text: it arrives as U+FFFD, never breaks a call.
        self.assertEqual(shell.eval("oriole.probe.echo('a\\ud800b')"), "a\ufffdb")
        size = shell.eval("(() => { const big = 'x'.repeat(8 * 1024 * 1024);"
                          " return oriole.probe.echo(big).length; })()")
        self.assertEqual(size, 8 * 1024 * 1024)
        # Long texts travel apart from the JSON; every character survives either way.
        long_texts = shell.eval(r"""(() => {
            const unit = 'a\u0000\u00e9\u20ac\ud83d\ude00"\\';
            return [1000, 70000].map(n => {
              const t = unit.repeat(n);
              const lone = oriole.probe.echo(t + '\ud800');
              const two = oriole.probe.echo([t, 'short', t]);
              return [oriole.probe.echo(t) === t, lone === t + '\ufffd',
                      two[0] === t && two[1] === 'short' && two[2] === t];
            }); })()""".replace("\n", " "))
        self.assertEqual(long_texts, [[True, True, True], [True, True, True]])


if __name__ == "__main__":
    unittest.main()
