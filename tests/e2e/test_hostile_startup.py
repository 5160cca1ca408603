"""Start-up with hostile bundles: over-deep JSON, device files named as configuration, and
configuration keys of the wrong type. The shell must always reach its window, answer the
termination signal, or stop with one line, never hang or crash."""

import json
import os
import signal
import subprocess
import tempfile
import time
import unittest

from harness import DEFAULT_INFO, ORIOLE_BIN, ShellTestCase


def nested(depth):
    return "[" * depth + "]" * depth


class HostileInformationDictionary(unittest.TestCase):
    def test_info_json_that_no_bundle_can_hold_is_one_line_and_status_2(self):
        cases = {
            "deep": ('{"CFBundleName":' + nested(100000) + "}", "nested deeper than 512 levels"),
            "device": (None, "is not a regular file"),
        }
        with tempfile.TemporaryDirectory() as root:
            for name, (text, reason) in cases.items():
                with self.subTest(name):
                    contents = os.path.join(root, name + ".app", "Contents")
                    os.makedirs(contents)
                    info = os.path.join(contents, "Info.json")
                    if text is None:
                        os.symlink("/dev/zero", info)
                    else:
                        with open(info, "w") as f:
                            f.write(text)
                    run = subprocess.run([ORIOLE_BIN, "--bundle", os.path.dirname(contents)],
                                         capture_output=True, text=True, timeout=30)
                    self.assertEqual(run.returncode, 2, run.stderr)
                    self.assertEqual(len(run.stderr.strip().splitlines()), 1, run.stderr)
                    self.assertIn(reason, run.stderr)


class HostileIdentity(ShellTestCase):
    def test_identity_that_is_no_text_names_no_settings_folder(self):
        info = dict(DEFAULT_INFO, CFBundleIdentifier={"a": 1}, CFBundleName=["x"])
        shell = self.start_loaded(self.make_bundle(info=info))
        shell.proc.send_signal(signal.SIGTERM)
        self.assertEqual(shell.wait_exit(timeout=15), 0)
        folders = os.listdir(os.path.join(self.home, ".config"))
        self.assertFalse([f for f in folders if "{" in f or "[" in f], folders)
        self.assertIn("(null)", folders)  # as without an identifier


class HostileConfiguration(ShellTestCase):
    def assert_window_with_default_page(self, shell):
        self.assertIsNone(shell.proc.poll())
        state = shell.state()
        self.assertIn("frame", state)
        self.assertTrue(state["url"].endswith("/Contents/Resources/public/index.html"), state)

    def error_lines(self, shell):
        return [line for line in shell.lines() if " ERROR: " in line or " error: " in line]

    def test_over_deep_configuration_is_refused_and_defaults_apply(self):
        deep = '{"AppExInfo":{"size":' + nested(100000) + "}}"
        shell = self.start_loaded(self.make_bundle(config_text=deep))
        shell.wait_log(r"project\.json is nested deeper than 512 levels; it is not read$")
        shell.wait_log(r"mainconfigDic = nil$")
        self.assert_window_with_default_page(shell)

    def test_device_files_as_configuration_never_stall_start_up(self):
        info = dict(DEFAULT_INFO, CFBrightmoorSpecPublicDirectory="/dev")
        bootstrap = json.dumps({"BootStrapList": ["/dev/zero", "/dev/urandom", "${HOME}/fifo"]})
        bundle = self.make_bundle(info=info, files={
            "Contents/Resources/public/tao.json": bootstrap})
        os.makedirs(self.home, exist_ok=True)
        os.mkfifo(os.path.join(self.home, "fifo"))
        started = time.monotonic()
        shell = self.start_loaded(bundle)
        self.assertLess(time.monotonic() - started, 20)
        shell.wait_log(r"Configuration file /dev/zero is not a regular file; it is not read$")
        shell.wait_log(r"/fifo is not a regular file; it is not read$")
        self.assert_window_with_default_page(shell)
        shell.proc.send_signal(signal.SIGTERM)
        self.assertEqual(shell.wait_exit(timeout=15), 0)

    def test_termination_signal_during_start_up_is_honoured(self):
        bootstrap = json.dumps({"BootStrapList": ["/dev/zero"] * 50})
        bundle = self.make_bundle(files={"Contents/Resources/public/tao.json": bootstrap})
        shell = self.start(bundle)
        shell.wait_log(r"\[SandboxEnabled\]")
        shell.proc.send_signal(signal.SIGTERM)
        # Before its handler is installed the signal ends the process at once; after, it
        # takes the five-second grace period.
        self.assertIn(shell.wait_exit(timeout=15), (0, -signal.SIGTERM))

    def test_wrong_typed_keys_fall_back_with_one_error_line_and_the_window_comes(self):
        cases = {
            "startPage list": ({"AppExInfo": {"startPage": [1]}},
                               "startPage of type array cannot be read as a text"),
            "startPage object": ({"AppExInfo": {"startPage": {}}},
                                 "startPage of type object cannot be read as a text"),
            "quit flag list": ({"AppExInfo": {"enableShouldTerminateAfterLastWindowClosed": []}},
                               "enableShouldTerminateAfterLastWindowClosed of type array"),
            "settings list": ({"AppExInfo": [1, 2]},
                              "AppExInfo of type array is not an object; every default applies"),
            "size text": ({"AppExInfo": {"size": "800x600", "hasTitleBar": []}},
                          "size of type string"),
        }
        for name, (config, message) in cases.items():
            with self.subTest(name):
                shell = self.start_loaded(self.make_bundle(config=config))
                shell.wait_log(message)
                self.assert_window_with_default_page(shell)
                errors = self.error_lines(shell)
                expected = 2 if name == "size text" else 1
                self.assertEqual(len(errors), expected, "\n".join(errors))
                shell.stop()


if __name__ == "__main__":
    unittest.main()
