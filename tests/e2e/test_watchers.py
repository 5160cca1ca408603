"""Change watchers end to end: the page watches files and directories, changes made on disk
reach its callbacks, removal keeps the other watchers, and no thread or descriptor outlives
its watcher."""

import json
import os
import time

from harness import ShellTestCase, wait_for

PAGE = """<!doctype html><html><body><script>
window.changes = {};
window.recorder = (name) => { changes[name] = []; window[name] = (a) => changes[name].push(a); };
</script></body></html>"""


def append(path, text):
    with open(path, "a") as f:
        f.write(text)


def counts(pid):
    """The shell's watcher threads, and its descriptors of the kinds a watcher holds (the shell
    and the engine make other threads and open other files of their own as they go)."""
    threads = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                threads += f.read().strip() == "oriole-watcher"
        except OSError:
            continue
    kinds = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        kinds += target in ("anon_inode:inotify", "anon_inode:[eventfd]")
    return threads, kinds


def settles(pid, threads, descriptors, timeout=10):
    """Whether the shell's thread and descriptor counts come down to at most these."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        now = counts(pid)
        if now[0] <= threads and now[1] <= descriptors:
            return True
        time.sleep(0.1)
    return False


class Watchers(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.shell = self.start_loaded(self.make_bundle(page=PAGE))
        self.file = os.path.join(self.root, "notes.txt")
        self.other = os.path.join(self.root, "other.txt")
        self.dir = os.path.join(self.root, "folder")
        for path in (self.file, self.other):
            open(path, "w").close()
        os.mkdir(self.dir)

    def call(self, operation, **options):
        return self.shell.eval("oriole.window.%s(%s)" % (operation, json.dumps(json.dumps(options))))

    def watch(self, operation, callback, path, **options):
        self.shell.eval("recorder(%s)" % json.dumps(callback))
        return self.call(operation, callback=callback, path=path, **options)

    def changes(self, callback, count, settle=0.3):
        wait_for(self.shell, "changes[%s].length >= %d" % (json.dumps(callback), count), True)
        time.sleep(settle)
        return self.shell.eval("changes[%s]" % json.dumps(callback))

    def test_creation_checks_the_kind_of_item(self):
        cases = [
            ("createFileChangeWatcher", self.file, True),
            ("createDirChangeWatcher", self.dir, True),
            ("createFileChangeWatcher", self.dir, False),
            ("createDirChangeWatcher", self.file, False),
            ("createFileChangeWatcher", os.path.join(self.root, "missing"), False),
            ("createFileChangeWatcher", "", False),
        ]
        for operation, path, created in cases:
            self.assertEqual(self.watch(operation, "cb", path), created, (operation, path))

    def test_changes_reach_the_page_in_order(self):
        self.assertTrue(self.watch("createFileChangeWatcher", "onFile", self.file))
        self.assertTrue(self.watch("createFileChangeWatcher", "onWrites", self.other, flags=2))
        self.assertTrue(self.watch("createDirChangeWatcher", "onDir", self.dir))

        append(self.file, "one write")
        self.assertEqual(self.changes("onFile", 2), [
            {"path": self.file, "flag": "FileWritten"},
            {"path": self.file, "flag": "FileSizeIncreased"}])
        os.rename(self.file, self.file + ".moved")
        self.assertEqual(self.changes("onFile", 3)[2:], [{"path": self.file, "flag": "FileRenamed"}])

        os.chmod(self.other, 0o600)
        append(self.other, "x")
        self.assertEqual(self.changes("onWrites", 1), [{"path": self.other, "flag": "FileWritten"}])

        open(os.path.join(self.dir, "new.txt"), "w").close()
        self.assertIn({"path": self.dir, "flag": "FileWritten"}, self.changes("onDir", 1))

    def test_removal_keeps_the_other_watchers(self):
        self.assertFalse(self.call("removeFromChangeWatcher", path=self.file))
        self.assertTrue(self.watch("createFileChangeWatcher", "first", self.file, flags=8))
        self.assertTrue(self.watch("createFileChangeWatcher", "second", self.file, flags=8))
        self.assertTrue(self.watch("createFileChangeWatcher", "kept", self.other, flags=8))
        os.chmod(self.file, 0o600)
        for callback in ("first", "second"):
            self.assertEqual(self.changes(callback, 1),
                             [{"path": self.file, "flag": "FileAttributesChanged"}])

        self.assertTrue(self.call("removeFromChangeWatcher", path=self.file))
        os.chmod(self.file, 0o640)
        os.chmod(self.other, 0o600)
        self.assertEqual(self.changes("kept", 1),
                         [{"path": self.other, "flag": "FileAttributesChanged"}])
        self.assertEqual(len(self.changes("first", 1)), 1)

        # A watched file that is gone is still let go, once.
        os.remove(self.other)
        self.assertTrue(self.call("removeFromChangeWatcher", path=self.other))
        self.assertFalse(self.call("removeFromChangeWatcher", path=self.other))

    def test_no_thread_or_descriptor_is_left_behind(self):
        pid = self.shell.proc.pid
        threads, descriptors = counts(pid)
        self.assertEqual(threads, 0)
        cycles = """(() => {
            const options = JSON.stringify({callback: 'cb', path: %s});
            let made = 0;
            for (let i = 0; i < 200; i++) {
                made += oriole.window.createFileChangeWatcher(options);
                oriole.window.removeFromChangeWatcher(options);
            }
            return made; })()""" % json.dumps(self.file)
        # The test-control channel takes one line per command.
        cycles = " ".join(cycles.split())
        for _ in range(5):
            self.assertEqual(self.shell.eval(cycles), 200,
                             [line for line in self.shell.lines() if "VDKQueue" in line])
        self.assertTrue(settles(pid, threads, descriptors), (threads, descriptors, counts(pid)))

        self.shell.eval("for (let i = 0; i < 20; i++) oriole.window.createFileChangeWatcher("
                        "JSON.stringify({callback: 'cb', path: %s})); 0" % json.dumps(self.file))
        made = (threads + 20, descriptors + 40)
        deadline = time.monotonic() + 10
        while counts(pid) != made and time.monotonic() < deadline:
            time.sleep(0.05)  # each thread names itself as it starts
        self.assertEqual(counts(pid), made)
        self.assertTrue(self.call("removeFromChangeWatcher", path=self.file))
        self.assertTrue(settles(pid, threads, descriptors), (threads, descriptors, counts(pid)))

if __name__ == "__main__":
    import unittest
    unittest.main()
