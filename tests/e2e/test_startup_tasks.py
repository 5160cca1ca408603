"""Start-up tasks: conditions once per build, task kinds, failures and the early main window."""

import json
import os
import subprocess
import time
import unittest

from harness import DEFAULT_INFO, ShellTestCase

NOT_MET = "不符合条件 <app>process_task [id:%s, descript:%s]."
RAISED = "发现错误: "
NO_SERVER = "[0x0003] 不使用HttpServer"


def line(task_id, outcome, descript="(null)"):
    return "<app>process_task [id:%s, descript:%s] %s." % (task_id, descript, outcome)


def delete_file(task_id, path, **keys):
    return dict({"id": task_id, "taskType": "delete_file", "path": path,
                 "conditionType": "&&"}, **keys)


class StartupTasks(ShellTestCase):
    def run_tasks(self, tasks, build="3"):
        """Starts the shell with the tasks; answers the shell once its page loaded."""
        info = dict(DEFAULT_INFO, CFBundleVersion=build)
        bundle = self.make_bundle(info=info, config={"Tasks": tasks})
        shell = self.start_loaded(bundle)
        shell.wait_log(r"applicationDidFinishLaunching")
        return shell

    def ordered(self, shell, *expected):
        """Asserts the lines appear in this order (each as the tail of a log line)."""
        lines = shell.lines()
        position = -1
        for text in expected:
            found = [i for i, l in enumerate(lines) if text in l and i > position]
            self.assertTrue(found, "%r not after line %d in:\n%s" % (text, position,
                                                                     "\n".join(lines)))
            position = found[0]

    def defaults(self):
        path = os.path.join(self.home, ".config", DEFAULT_INFO["CFBundleIdentifier"],
                            "defaults.json")
        with open(path, encoding="utf-8") as f:
            return json.load(f)

    def scratch(self, name, text="x"):
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_conditions_order_and_task_kinds(self):
        missing_dir = os.path.join(self.root, "never-made")
        cases = [
            # (what, tasks, lines in order, lines that must be absent)
            ("index order", lambda: [delete_file("two", self.scratch("b"), index=2),
                                     delete_file("one", self.scratch("a"), index=1)],
             [line("one", "success"), line("two", "success")], []),
            ("a never-stored key holds for any op",
             lambda: [{"id": "k", "taskType": "delete_file", "path": self.scratch("c"),
                       "conditions": [{"key": "neverStored", "op": "==", "value": 9}]}],
             [line("k", "success")], []),
            ("&& with no conditions runs, || with none does not",
             lambda: [delete_file("and", self.scratch("d")),
                      delete_file("or", self.scratch("e"), conditionType="||"),
                      delete_file("other", self.scratch("f"), conditionType="and")],
             [line("and", "success"), NOT_MET % ("or", "(null)"),
              NOT_MET % ("other", "(null)")], []),
            ("path conditions",
             lambda: [delete_file("gone", self.scratch("g"), conditions=[
                 {"type": "path_exist", "path": missing_dir, "value": False},
                 {"type": "path_exist", "path": self.root, "value": True}]),
                      delete_file("there", self.scratch("h"), conditions=[
                          {"type": "path_exist", "path": missing_dir, "value": True}])],
             [line("gone", "success"), NOT_MET % ("there", "(null)")], []),
            ("deleting a missing directory succeeds",
             lambda: [{"id": "dir", "descript": "old cache", "taskType": "delete_dir",
                       "path": missing_dir, "conditionType": "&&"}],
             [line("dir", "success", "old cache")], []),
            ("a missing program raises and the next task still runs",
             lambda: [{"id": "nope", "taskAppPath": "/no/such/program", "conditionType": "&&",
                       "index": 1},
                      delete_file("after", self.scratch("i"), index=2)],
             [RAISED, line("after", "success")], [line("nope", "success")]),
            ("a program's exit status judges it",
             lambda: [{"id": "bad", "taskAppPath": "/bin/sh", "command": ["-c", "exit 3"],
                       "waitUntilExit": True, "conditionType": "&&"},
                      {"id": "good", "taskAppPath": "/bin/sh", "command": ["-c", "exit 0"],
                       "waitUntilExit": True, "conditionType": "&&"}],
             ['taskCommand = ["-c","exit 3"]', line("bad", "failed"), line("good", "success")],
             []),
            ("bad tasks are logged and skipped",
             lambda: [5, "text", {"id": "c", "conditions": "all"},
                      {"id": "n", "taskAppPath": "/bin/true", "command": [1, 2],
                       "conditionType": "&&"},
                      {"id": "cond", "conditions": [7], "conditionType": "&&"},
                      {"id": "env", "taskAppPath": "/bin/true", "environmentDic": {"A": [1]},
                       "conditionType": "&&"},
                      delete_file("last", self.scratch("j"), index=0)],
             [line("last", "success")], ["taskCommand = [1,2]"]),
        ]
        for what, tasks, expected, absent in cases:
            with self.subTest(what):
                shell = self.run_tasks(tasks())
                self.ordered(shell, "<App> process_tasks", *expected)
                for text in absent:
                    self.assertFalse([l for l in shell.lines() if l.endswith(text)], text)
                if what == "bad tasks are logged and skipped":
                    self.assertEqual(len([l for l in shell.lines() if RAISED in l]), 6)
                shell.stop()

    def test_once_per_build(self):
        target = self.scratch("migrate-me")
        task = {"id": "migrate", "taskType": "delete_file", "path": target,
                "conditions": [{"type": "compare", "key": "migrated", "op": "<", "value": 1}]}
        shell = self.run_tasks([task], build="3")
        self.ordered(shell, line("migrate", "success"))
        self.assertEqual(self.defaults()["migrated"], 31)
        shell.stop()

        self.scratch("migrate-me")  # the same build does not run it again
        shell = self.run_tasks([task], build="3")
        self.ordered(shell, NOT_MET % ("migrate", "(null)"))
        self.assertTrue(os.path.exists(target))
        shell.stop()

        shell = self.run_tasks([task], build="4")  # a newer build does
        self.ordered(shell, line("migrate", "success"))
        self.assertEqual(self.defaults()["migrated"], 41)

    def test_program_environment_directory_and_no_zombie(self):
        workdir = os.path.join(self.root, "work")
        os.makedirs(workdir)
        shell = self.run_tasks([
            {"id": "env", "taskAppPath": "/bin/sh", "waitUntilExit": True,
             "command": ["-c", 'echo "$ONLY:${HOME:-unset}" > out.txt'],
             "currentDirectoryPath": workdir, "environmentDic": {"ONLY": "this"},
             "conditionType": "&&"},
            {"id": "background", "taskAppPath": "/bin/sleep", "command": ["0.3"],
             "conditionType": "&&"},
        ])
        with open(os.path.join(workdir, "out.txt")) as f:
            self.assertEqual(f.read(), "this:unset\n")
        self.ordered(shell, line("env", "success"), line("background", "success"))
        time.sleep(1.5)
        states = subprocess.run(["ps", "-o", "stat=,comm=", "--ppid", str(shell.proc.pid)],
                                capture_output=True, text=True).stdout.split("\n")
        self.assertFalse([s for s in states if s.strip().startswith("Z")], states)

    def test_deleting_through_a_link_named_with_a_trailing_step_keeps_its_target(self):
        outside = os.path.join(self.root, "outside")
        kept = [self.scratch("outside/keep.txt"), self.scratch("outside/sub/deep.txt")]
        # The shell's data folder: $XDG_DATA_HOME/<display name>.
        data = os.path.join(self.home, ".local", "share", DEFAULT_INFO["CFBundleDisplayName"])
        os.makedirs(data)
        tasks = []
        for name, tail in (("cache", "/"), ("cache2", "/."), ("cache3", "//")):
            os.symlink(outside, os.path.join(data, name))
            tasks.append({"id": name, "taskType": "delete_dir", "conditionType": "&&",
                          "path": "${APPDATA_HOME}/" + name + tail})
        shell = self.run_tasks(tasks)
        self.ordered(shell, line("cache", "success"), line("cache2", "success"),
                     line("cache3", "success"))
        self.assertEqual(os.listdir(data), [])
        self.assertTrue(all(os.path.isfile(p) for p in kept))

    def test_an_unsafe_application_name_is_one_folder_of_its_own(self):
        share = os.path.join(self.home, ".local", "share")
        others = [self.scratch("home/.local/keep.txt"),
                  self.scratch("home/.local/share/other-app/data.txt"),
                  self.scratch("keep-at-root.txt")]
        for name, folder in (("..", "%2E%2E"), ("../../..", "..%2F..%2F..")):
            with self.subTest(name=name):
                own = self.scratch("home/.local/share/%s/old.txt" % folder)
                info = dict(DEFAULT_INFO, CFBundleName=name)
                del info["CFBundleDisplayName"]
                bundle = self.make_bundle(info=info, config={"Tasks": [
                    {"id": "wipe", "taskType": "delete_dir", "path": "${APPDATA_HOME}",
                     "conditionType": "&&"}]})
                shell = self.start_loaded(bundle)
                self.assertEqual(shell.eval("oriole.path.appDataHomeDir()"),
                                 os.path.join(share, folder))
                self.ordered(shell, line("wipe", "success"))
                self.assertFalse(os.path.exists(own))
                self.assertTrue(all(os.path.isfile(p) for p in others), others)
                shell.stop()

    def test_a_failing_task_shows_the_main_window_first_and_once(self):
        shell = self.run_tasks([
            {"id": "fails", "taskType": "delete_dir", "path": "/proc/1", "conditionType": "&&",
             "index": 1},
            {"id": "fails too", "taskAppPath": "/bin/false", "waitUntilExit": True,
             "conditionType": "&&", "index": 2},
        ])
        self.ordered(shell, line("fails", "failed"), NO_SERVER, line("fails too", "failed"),
                     "applicationDidFinishLaunching")
        self.assertEqual(len([l for l in shell.lines() if l.endswith(NO_SERVER)]), 1)
        self.assertEqual(shell.eval("document.readyState"), "complete")


if __name__ == "__main__":
    unittest.main()
