"""Start-up as users meet it: the command line, the configuration search, bad configurations
and the termination signal."""

import os
import re
import signal
import subprocess
import shutil
import time
import unittest
from unittest import mock

import harness
from harness import ORIOLE_BIN, ShellTestCase, settled_state


class CommandLine(unittest.TestCase):
    def run_shell(self, *args, env=None):
        return subprocess.run([ORIOLE_BIN, *args], capture_output=True, text=True, timeout=30,
                              env=env)

    def test_help_and_version(self):
        help_run = self.run_shell("--help")
        self.assertEqual(help_run.returncode, 0)
        self.assertIn("--bundle DIR", help_run.stdout)
        version = self.run_shell("--version")
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout, r"^oriole \d+\.\d+\.\d+\n$")

    def test_missing_or_unreadable_bundle_is_one_line_and_status_2(self):
        import tempfile
        with tempfile.TemporaryDirectory() as root:
            not_json = os.path.join(root, "Bad.app")
            os.makedirs(os.path.join(not_json, "Contents"))
            with open(os.path.join(not_json, "Contents", "Info.json"), "w") as f:
                f.write("{ nope")
            env = {k: v for k, v in os.environ.items() if k != "ORIOLE_BUNDLE"}
            for args in (["--bundle", os.path.join(root, "absent.app")], ["--bundle", root],
                         ["--bundle", not_json], [], ["--bundle"]):
                with self.subTest(args=args):
                    run = self.run_shell(*args, env=env)
                    self.assertEqual(run.returncode, 2)
                    self.assertEqual(len(run.stderr.strip().splitlines()), 1, run.stderr)
                    self.assertTrue(run.stderr.startswith("oriole: "), run.stderr)

    def test_bundle_from_environment_and_no_display(self):
        here = os.path.dirname(os.path.abspath(__file__))
        demo = os.path.join(here, "..", "..", "examples", "demo.app")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["ORIOLE_BUNDLE"] = demo
        run = self.run_shell(env=env)
        self.assertEqual(run.returncode, 1)
        self.assertIn("cannot open a display", run.stderr)


class ConfigurationSearch(ShellTestCase):
    def test_a_bundles_own_copy_of_the_shell_finds_its_extension_or_says_why(self):
        bundle = self.make_bundle()
        launcher = os.path.join(bundle.path, "Contents", "bin", "oriole")
        os.makedirs(os.path.dirname(launcher))
        shutil.copy2(os.path.realpath(ORIOLE_BIN), launcher)
        with mock.patch("harness.ORIOLE_BIN", launcher):
            shell = harness.Shell(self.display, self.root, None)  # the bundle around it
        self.shells.append(shell)
        shell.wait_page()
        self.assertEqual(shell.eval("typeof oriole.path.homeDir()"), "string")

        env = dict(shell.env, ORIOLE_WEBEXT_DIR=os.path.join(self.root, "nowhere"))
        done = subprocess.run([launcher], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.strip(),
                         "oriole: cannot find the web extension liboriole-webext.so (not in "
                         "ORIOLE_WEBEXT_DIR %s)" % env["ORIOLE_WEBEXT_DIR"])

    def test_no_configuration_loads_public_index_with_defaults(self):
        shell = self.start_loaded(self.make_bundle())
        # Every query of the configuration searches again; the first one is start-up's.
        wanted = (") not exist.", "mainconfigDic = nil", "[0x0003]")
        lines = [l for l in shell.lines() if any(w in l for w in wanted)]
        self.assertTrue(lines[0].endswith("/public/project.json) not exist."), lines)
        self.assertTrue(lines[1].endswith("/public/package.json) not exist."), lines)
        self.assertTrue(lines[2].endswith("mainconfigDic = nil"), lines)
        self.assertTrue([l for l in lines[3:] if l.endswith("[0x0003] 不使用HttpServer")], lines)
        self.assertTrue(shell.state()["url"].endswith("/Contents/Resources/public/index.html"))

    def test_user_spec_public_directory_becomes_the_start_page_root(self):
        bundle = self.make_bundle(config={"AppExInfo": {
            "enableSpecPublic": True, "userSpecPublic": "${HOME}/site", "startPage": "main.html"}})
        os.makedirs(os.path.join(self.home, "site"))
        with open(os.path.join(self.home, "site", "main.html"), "w") as f:
            f.write("<title>outside</title>")
        shell = self.start_loaded(bundle)
        self.assertEqual(shell.state()["url"], "file://" + self.home + "/site/main.html")
        self.assertEqual(shell.eval("document.title"), "outside")

    def test_server_port_is_taken_modulo_65536(self):
        bundle = self.make_bundle(config={"AppExInfo": {"enableHttpServer": True, "serverPort": 65536}})
        shell = self.start_loaded(bundle)
        shell.wait_log(r"\[0x0001\] ")
        self.assertRegex(shell.state()["url"], r"^http://localhost:[1-9]\d*/index\.html$")


class BadConfiguration(ShellTestCase):
    def assert_running_with_window(self, shell):
        self.assertIsNone(shell.proc.poll())
        self.assertIn("frame", shell.state())

    def test_size_given_as_text_is_logged_and_the_window_stays(self):
        shell = self.start_loaded(self.make_bundle(config={"AppExInfo": {"size": "800x600"}}))
        shell.wait_log(r"ERROR|error")
        self.assert_running_with_window(shell)

    def test_app_ex_info_as_array_is_logged_and_every_default_applies(self):
        shell = self.start_loaded(self.make_bundle(config={"AppExInfo": [1, 2]}))
        shell.wait_log(r"AppExInfo of type array is not an object; every default applies$")
        self.assert_running_with_window(shell)
        self.assertTrue(shell.state()["url"].endswith("/public/index.html"))

    def test_configuration_that_is_not_json_falls_back_to_defaults(self):
        shell = self.start_loaded(self.make_bundle(config_text="AppExInfo = {size: [1, 2]}"))
        shell.wait_log(r"mainconfigDic = nil$")
        self.assert_running_with_window(shell)
        self.assertTrue(shell.state()["url"].endswith("/public/index.html"))

    def test_configuration_syntax_error_names_the_file_once(self):
        bundle = self.make_bundle(config_text='{"AppExInfo": {"enableHttpServer" true}}')
        shell = self.start_loaded(bundle)
        self.assert_running_with_window(shell)
        self.assertTrue(shell.state()["url"].endswith("/public/index.html"))
        # Start-up reads the configuration several times; the error is told once.
        errors = [l for l in shell.lines() if "JSONObject error" in l]
        self.assertEqual(len(errors), 1, errors)
        project = os.path.join(bundle.public, "project.json")
        self.assertRegex(errors[0], re.escape("NSString JSONObject error: %s: " % project) +
                         r"parse error at line 1, column \d+: syntax error")


class Termination(ShellTestCase):
    def test_sigterm_logs_two_lines_five_seconds_apart_and_exits_zero(self):
        shell = self.start_loaded(self.make_bundle())
        shell.proc.send_signal(signal.SIGTERM)
        first, _ = shell.wait_log(r"##\[App:E2E App\]## will about to exit\.\.\.$")
        second, _ = shell.wait_log(r"##\[App:E2E App\]## completely exit\.\.\.$", timeout=15)
        self.assertEqual(shell.wait_exit(), 0)
        self.assertAlmostEqual(second - first, 5.0, delta=0.6)

    def test_sigterm_keeps_the_saved_window_frame(self):
        bundle = self.make_bundle()
        shell = self.start_loaded(bundle)
        settled_state(shell)
        shell.command("move 210 70")
        shell.proc.send_signal(signal.SIGTERM)
        self.assertEqual(shell.wait_exit(timeout=15), 0)
        again = self.start_loaded(bundle)
        self.assertEqual(settled_state(again)["gdkPosition"], [210, 70])


if __name__ == "__main__":
    unittest.main()
