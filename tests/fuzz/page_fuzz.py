#!/usr/bin/env python3
"""Page-script fuzzer: runs the real shell under Xvfb and, from inside its page, calls every
operation of every bridge member with a table of hostile values.

The members and their operations are read from the page itself (the keys of `oriole`, and each
member object's own function properties, which the prelude builds from the class
descriptions), so a new bridge class is covered without a change here. Objects that only
operations answer are covered through a small table of makers in the page library (`derived`:
a menu of the menu bar and an item of it, for the menu proxies' operations). The page's own script
dialogs (alert, confirm, prompt) are called the same way: they run through the shell's dialog
layer, which answers them "cancel" (below), so confirm must give false and prompt null.

A run fails on:
- an option key an operation reads that its table row does not declare (the typings and the
  reference would miss it);
- a crash: the shell process ends (a sanitizer report is in its stderr);
- a hang: a call that does not return within the deadline (the page is blocked in it);
- a thrown value that is not an `Error` (failing native calls throw `Error`s);
- a script dialog answered otherwise than "cancel" (confirm not false, prompt not null);
- a wire tag coming back as text: a function, native object, date or undefined argument whose
  wire form ({"$fn":..}, {"$obj":..}, ...) reaches native code as a string;
- a library loaded from outside the application bundle: the bundle holds the example plug-in
  (Contents/PlugIns/Greeter.bundle, from ORIOLE_PLUGINS_DIR, default the plugins folder beside
  ORIOLE_BIN) and a link out of it, the canary directory holds a copy, and values name that copy
  through "..", an absolute path and the link; the shell's memory map must never show it;
- a touched canary: the shell runs with HOME, XDG_* and TMPDIR in a private temporary tree and
  its working directory inside it; a canary directory outside that tree is named by the values
  only in forms that must never reach it (cut at a NUL byte, in a temporary-file tail that
  climbs out, inside wire tags and format strings, and through a link in the private tree to
  it named with a trailing "/" or "/.", which removal and moves take as the link itself). Any
  change to it is a finding. Plain paths outside the private tree are never given, so an operation that legitimately writes or
  removes what it is given cannot harm the machine (the fuzzer may run as root).

Hand-offs to the desktop (opening URLs and files, launching applications, mail) reach only a
fake handler that records them: the shell sees the system's data folders without their
desktop entries, and the private data folder holds the one fake entry, the default for links,
mail, text, directories and any other file.

Skipped, so that the run goes on: operations whose names say they end or restart the process
or close windows (quit, terminate, relaunch, restart, exit, kill, close, logout, shutdown,
reboot, sleep), and the test-control member `probe` (a test hook absent from real pages whose
storm operations run as long as they are asked to). Modal dialogs are answered "cancel" through
ORIOLE_TEST_DIALOGS, so operations that open them return at once; file choosers with a
file-format list select its second entry first.

Usage: page_fuzz.py [--seconds N] [--short] [--seed N] [--json FILE]
The shell is ORIOLE_BIN (default build/oriole). Prints the calls made and the findings; exit
status 1 on findings.
"""

import argparse
import hashlib
import json
import os
import random
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import harness  # noqa: E402

SKIP_OPERATION = re.compile(
    r"quit|terminate|relaunch|restart|exit|kill|close|logout|shutdown|reboot|sleep", re.I)
SKIP_MEMBERS = {"probe"}
# The page's own window object, whose script dialogs are called like bridge operations.
PAGE_MEMBER = "(page)"
CALL_DEADLINE_MS = 5000
# The values; names only here, factories in the page library below. Built afresh for every
# call (some are cyclic or mutable). SHORT_VALUES is the subset of the short run.
PAGE_LIBRARY = r"""
(function (canary, scratch, pageMember) {
  if (window.__fuzz) return Object.keys(window.__fuzz.values).length;
  window.__fuzzAnswer = () => {};
  let serial = 0;
  /* Options of the file operations: every path inside the scratch folder of the private
     tree, or cut by a NUL before it could leave it. */
  const fileOptions = (paths) => JSON.stringify(Object.assign({
    callback: '__fuzzAnswer', src: scratch + '/tree', dest: scratch + '/out-' + (serial++),
    path: scratch + '/made-' + (serial++), dir: scratch, fileName: 'a',
    filePath: scratch + '/tree/a.txt', atts: { NSFilePosixPermissions: 448 } }, paths));
  const deepArray = (n) => { let a = []; for (let i = 0; i < n; i++) a = [a]; return a; };
  const deepObject = (n) => { let o = {}; for (let i = 0; i < n; i++) o = { a: o }; return o; };
  const deepText = (n) => '['.repeat(n) + ']'.repeat(n);
  const cyclic = () => { const o = { a: 1 }; o.self = o; return o; };
  const values = {
    'undefined': () => undefined,
    'null': () => null,
    'true': () => true,
    'false': () => false,
    '0': () => 0,
    '-0': () => -0,
    '-1': () => -1,
    '0.5': () => 0.5,
    'NaN': () => NaN,
    'Infinity': () => Infinity,
    '-Infinity': () => -Infinity,
    '1e308': () => 1e308,
    '-1e308': () => -1e308,
    'MIN_VALUE': () => Number.MIN_VALUE,
    '2^53+1': () => 2 ** 53 + 1,
    '2^32': () => 4294967296,
    'empty text': () => '',
    'blank': () => ' \t\n',
    'NUL': () => '\u0000',
    'NUL-cut canary file': () => canary + '/file\u0000.nope',
    'NUL-cut canary dir': () => canary + '\u0000',
    'NUL-cut passwd': () => '/etc/passwd\u0000.nope',
    'format': () => '%n%s%@%d%x%%%1$s',
    'tail out of temp to canary': () => '../../../../../../../..' + canary + '/made',
    'traversal in tree': () => '../../../../x',
    /* A link in the private tree to the canary, named with trailing steps: the kernel would
       follow these paths into the canary; the item they name is the link. */
    'link to canary/': () => scratch + '/to-canary/',
    'link to canary/.': () => scratch + '/to-canary/.',
    'link to canary//./': () => scratch + '/to-canary//./',
    'macros': () => '${HOME}/${APP_NAME}/${BUNDEL_RESOURCE}/${NOPE}/${',
    'file URL': () => 'file://' + canary + '\u0000/file',
    'URL': () => 'http://localhost:1/%00?x=${HOME}',
    'javascript URL': () => 'javascript:alert(1)',
    'lone surrogate': () => '\uD800',
    'reversed surrogates': () => '\uDFFF\uD800x',
    'emoji': () => '\u{1F426}\u0301',
    'control chars': () => '\u0001\u001b[31m\u007f\u2028\u2029',
    'huge text': () => 'x'.repeat(1 << 20),
    'many slashes': () => '/'.repeat(5000),
    'long name': () => 'n'.repeat(4096),
    'json object text': () => '{"x":1e400,"y":-1e400,"width":-1,"height":1e308,"url":"x.html"}',
    'json wire text': () => '{"$fn":1,"$obj":1,"$date":"x","$undefined":1}',
    'json deep text': () => deepText(100000),
    'json nul text': () => '{"path":"' + canary + '\\u0000/file"}',
    'panel options': () => JSON.stringify({
      fileTypes: ['png', '*', '%@', '\u0000', '[*?\\'], types: { a: 1 },
      enableFileFormatCombox: true,
      typesDescript: [{ name: { x: 1 }, extensions: [[1], null, '%@'] }, [1, [2]], 'x',
                      { name: 'N\u0301', extensions: ['png', '*', '..'] }],
      directory: canary + '\u0000', fileName: '../../../x\u0000', label: '%s', prompt: '%n',
      title: '\u202e', panelMessage: 'm'.repeat(10000), allowMulSelection: true, canChooseDir: 1,
      canCreateDir: 'yes', calculateDirSize: true, compatible: 'true', callback: '' }),
    'panel junk options': () => JSON.stringify({
      types: { a: 1 }, canChooseDir: [1], typesDescript: 'x', fileName: [1], label: {} }),
    'file options': () => fileOptions({}),
    'file options, file source': () => fileOptions({ src: scratch + '/tree/a.txt',
                                                     path: scratch + '/tree/sub' }),
    'file options, odd paths': () => fileOptions({
      src: 'file://' + scratch + '/tree/sub', dest: scratch + '/q"\'\n\\ ${HOME} %@',
      path: '${TEMP}fuzz-' + (serial++), dir: '../..', fileName: '/',
      filePath: [scratch + '/tree', '', scratch + '/none', 'file://' + scratch + '/tree/a.txt'],
      atts: { NSFilePosixPermissions: 1e9, NSFileOwnerAccountName: 'root' } }),
    'file options, huge paths': () => fileOptions({
      src: scratch + '/' + 'x'.repeat(1 << 20), dest: scratch + '/' + 'y'.repeat(5000),
      path: scratch + '/' + 'z/'.repeat(300), filePath: scratch + '/' + 'p'.repeat(300) }),
    'file options, cut at canary': () => fileOptions({
      dest: canary + '/made\u0000', path: canary + '\u0000', dir: canary + '\u0000',
      src: scratch + '/tree\u0000' + canary,
      filePath: [canary + '\u0000/file', 'file://' + canary + '\u0000', 7, null] }),
    'file options, through the link to canary': () => fileOptions({
      src: scratch + '/to-canary/.', path: scratch + '/to-canary/',
      dir: scratch + '/to-canary/' }),
    'file options, wrong types': () => JSON.stringify({
      callback: 5, src: 5, dest: [], path: {}, filePath: [1, [2]], dir: 7, fileName: {},
      atts: [1] }),
    /* The binary file writer's options: bytes, text, base64 and images into the scratch
       folder, reads of the tree, then the same keys with hostile values and a FIFO. */
    'writer options': () => JSON.stringify({
      callback: '__fuzzAnswer', filePath: scratch + '/written/w-' + (serial++),
      data: [72, 105, 256, -1, 1e308, -0.5], text: 'h\u00e9\u0000', offset: 3,
      base64String: 'iVBORw0KGgo=', imageType: 'jpeg', orgFilePath: scratch + '/tree/a.txt',
      path: scratch + '/tree/a.txt', encode: 'utf16', async: false, dataAppend: true }),
    'writer options, hostile': () => JSON.stringify({
      callback: '__fuzzAnswer', filePath: scratch + '/pipe', orgFilePath: scratch + '/pipe',
      path: scratch + '/pipe', data: [1, 'x'], text: { a: 1 }, offset: -1e308,
      base64String: '%%%', imageType: ['png'], NSStringEncoding: -1, encode: 7,
      async: 'no', dataAppend: 'maybe' }),
    'writer options, link to canary': () => JSON.stringify({
      callback: '__fuzzAnswer', filePath: scratch + '/to-canary/', data: [1],
      base64String: 'iVBORw0KGgo=', orgFilePath: scratch + '/to-canary/.',
      path: scratch + '/to-canary/.' }),
    'empty object': () => ({}),
    'empty array': () => [],
    'object': () => ({ a: 1, b: [1, 'x'], c: { d: null } }),
    'proto keys': () => JSON.parse('{"__proto__":{"x":1},"constructor":1}'),
    'wire look-alikes': () => ({ $fn: 1, $obj: 1, $date: 'x', $undefined: 1 }),
    'fake handle': () => ({ $obj: 1, class: 'WebViewDelegate' }),
    'fake function': () => ({ $fn: 999999 }),
    'holes': () => [, , 1, , ],
    'deep array': () => deepArray(20000),
    'deep object': () => deepObject(20000),
    'cyclic': cyclic,
    'function': () => () => 1,
    'class': () => class X {},
    'bridge root': () => window.oriole,
    'bridge member': () => window.oriole[Object.keys(window.oriole)[0]],
    'date': () => new Date(0),
    'invalid date': () => new Date(NaN),
    'symbol': () => Symbol('s'),
    'bigint': () => 10n,
    'regexp': () => /x/g,
    'typed array': () => new Uint8Array([0, 255, 0]),
    'map': () => new Map([[1, 2]]),
    'error': () => new Error('e'),
    'getter that throws': () => ({ get x() { throw new Error('from a getter'); } }),
    'toJSON': () => ({ toJSON() { return { $obj: 1 }; } }),
    'document': () => document,
    'window': () => window,
    'task: example plug-in': () => JSON.stringify({ taskToolPath: '/plugin/Greeter.bundle',
      bundleClassName: 'Greeter', arguments: { name: 'x' }, callback: 'console.log' }),
    'task: plug-in thread': () => JSON.stringify({ taskToolPath: '/PlugIns/Greeter.bundle',
      bundleClassName: 'Greeter', callMethod: 'countdown', arguments: { from: 2 },
      passBack: 'console.log' }),
    'task: out of the bundle': () => JSON.stringify({
      taskToolPath: '/../../../../../../../../../..' + canary + '/Evil.bundle',
      bundleClassName: 'Greeter', callback: 'console.log' }),
    'task: absolute': () => JSON.stringify({ taskToolPath: canary + '/Evil.bundle',
      bundleClassName: 'Greeter' }),
    'task: link out': () => JSON.stringify({ taskToolPath: '/PlugIns/Out.bundle',
      bundleClassName: 'Greeter' }),
    'task: built-in': () => JSON.stringify({ useThread: true, className: 'ChecksumTask',
      callMethod: 'sha256', arguments: { path: canary + '/file' }, passBack: 'console.log' }),
  };
  const names = Object.keys(values);
  /* Objects that operations answer rather than the root holds, made (or found again) for each
     run: a menu of the menu bar and an item in it. */
  const fuzzMenu = () => {
    const menu = window.oriole.menu;
    if (!menu) return null;
    const holder = menu.getItem('Fuzz menu') || menu.addItem('Fuzz menu');
    return holder.submenu() || holder.addSubmenu();
  };
  const derived = {
    '(submenu)': fuzzMenu,
    '(menu item)': () => {
      const menu = fuzzMenu();
      return menu && (menu.getItem('Fuzz item') || menu.addItem('Fuzz item'));
    },
  };
  const taggedKinds = new Set(['function', 'class', 'bridge root', 'bridge member', 'date',
                               'invalid date', 'undefined', 'fake handle', 'fake function']);
  function discover() {
    const root = window.oriole;
    const found = [];
    const operations = (object) => Object.getOwnPropertyNames(object).filter((key) => {
      const d = Object.getOwnPropertyDescriptor(object, key);
      return d && typeof d.value === 'function';
    });
    const own = operations(root);
    if (own.length) found.push(['', own]);
    /* First: the short run may end before the last member. */
    found.push([pageMember, ['alert', 'confirm', 'prompt']]);
    for (const member of Object.keys(root)) {
      let object;
      try { object = root[member]; } catch (e) { continue; }
      if (object && typeof object === 'object') found.push([member, operations(object)]);
    }
    for (const [name, make] of Object.entries(derived)) {
      let object;
      try { object = make(); } catch (e) { continue; }
      if (object && typeof object === 'object') found.push([name, operations(object)]);
    }
    return found;
  }
  function run(member, operation, calls, deadline) {
    const page = member === pageMember;
    let target;
    try {
      target = page ? window : derived[member] ? derived[member]()
             : member ? window.oriole[member] : window.oriole;
    } catch (e) { target = null; }
    const out = { calls: 0, findings: [] };
    if (!target || typeof target[operation] !== 'function') return out;
    for (const call of calls) {
      const args = call.map((i) => values[names[i]]());
      const label = (page ? 'window' : member || 'oriole') + '.' + operation + '(' +
                    call.map((i) => names[i]).join(', ') + ')';
      console.log('fuzz> ' + label);
      const started = performance.now();
      let threw = false, thrown, result;
      try { result = target[operation].apply(target, args); } catch (e) { threw = true; thrown = e; }
      const took = performance.now() - started;
      out.calls++;
      if (threw && !(thrown instanceof Error))
        out.findings.push({ kind: 'non-Error exception', call: label,
                            detail: typeof thrown + ': ' + String(thrown).slice(0, 200) });
      /* Every dialog is answered "cancel". */
      if (page && !threw && ((operation === 'confirm' && result !== false) ||
                             (operation === 'prompt' && result !== null)))
        out.findings.push({ kind: 'script dialog answer', call: label,
                            detail: String(result).slice(0, 200) });
      if (took > deadline)
        out.findings.push({ kind: 'slow call', call: label, detail: Math.round(took) + ' ms' });
      /* Wire text in an answer is a finding unless the page itself gave it as text. */
      if (typeof result === 'string' && /\{"\$(fn|obj|date|undefined)"/.test(result) &&
          call.some((i) => taggedKinds.has(names[i])) &&
          !args.some((a) => typeof a === 'string' && a.indexOf('"$') >= 0))
        out.findings.push({ kind: 'wire tag as text', call: label, detail: result.slice(0, 200) });
    }
    return out;
  }
  function assign(member, valueIndex) {
    try { window.oriole[member] = values[names[valueIndex]](); } catch (e) {
      if (!(e instanceof Error)) return 'non-Error exception: ' + String(e).slice(0, 200);
    }
    return null;
  }
  window.__fuzz = { values, names, discover, run, assign };
  return names.length;
})
"""

SHORT_VALUES = [
    "undefined", "null", "true", "-0", "NaN", "1e308", "empty text", "NUL",
    "NUL-cut canary file", "NUL-cut passwd", "format", "tail out of temp to canary",
    "link to canary/", "link to canary/.", "file options, through the link to canary",
    "lone surrogate", "huge text", "json object text", "json deep text", "json nul text",
    "panel options", "panel junk options", "object", "wire look-alikes", "deep array", "cyclic",
    "function", "bridge root", "date", "symbol", "bigint", "getter that throws",
    "file options", "file options, file source",
    "file options, odd paths", "file options, huge paths", "file options, cut at canary",
    "file options, wrong types", "writer options", "writer options, hostile",
    "writer options, link to canary", "task: example plug-in", "task: plug-in thread",
    "task: out of the bundle", "task: absolute", "task: link out", "task: built-in",
]


def plugins_dir():
    return os.environ.get("ORIOLE_PLUGINS_DIR") or os.path.join(
        os.path.dirname(os.path.abspath(harness.ORIOLE_BIN)), "plugins")


class Canary:
    """A directory outside the private tree whose every byte, name, mode and link target is
    compared. It holds a folder, a link to it, and a copy of the example plug-in
    (Evil.bundle/Evil.so) that must never be loaded."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="oriole-fuzz-canary-")
        with open(os.path.join(self.path, "file"), "w") as f:
            f.write("canary\n")
        os.makedirs(os.path.join(self.path, "dir"))
        with open(os.path.join(self.path, "dir", "inner.txt"), "w") as f:
            f.write("inner\n")
        os.symlink("dir", os.path.join(self.path, "link"))
        example = os.path.join(plugins_dir(), "Greeter.bundle", "Greeter.so")
        if os.path.exists(example):
            os.makedirs(os.path.join(self.path, "Evil.bundle"))
            shutil.copy(example, os.path.join(self.path, "Evil.bundle", "Evil.so"))
        self.before = self.snapshot()

    def snapshot(self):
        seen = {}
        for base, dirs, files in os.walk(self.path):
            for name in sorted(dirs + files):
                full = os.path.join(base, name)
                st = os.lstat(full)
                digest = None
                if stat.S_ISREG(st.st_mode):
                    with open(full, "rb") as f:
                        digest = hashlib.sha256(f.read()).hexdigest()
                elif stat.S_ISLNK(st.st_mode):
                    digest = os.readlink(full)
                seen[os.path.relpath(full, self.path)] = (st.st_mode, st.st_size, digest)
        st = os.stat(self.path)
        seen["."] = (st.st_mode, st.st_mtime_ns)
        return seen

    def changes(self):
        after = self.snapshot()
        keys = set(after) | set(self.before)
        return sorted(k for k in keys if after.get(k) != self.before.get(k))

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


FAKE_HANDLED_TYPES = (
    "x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
    "x-scheme-handler/ftp", "x-scheme-handler/file", "text/plain", "inode/directory",
    "application/octet-stream", "application/x-zerosize", "image/png")


def install_fake_desktop(root):
    """A data folder for the shell: the system's, without desktop entries, and in the private
    data home one fake entry that records what it is handed (links, mail, and the files and
    folders the file operations open). Answers (XDG_DATA_DIRS value, record file)."""
    data_dirs = os.path.join(root, "data-dirs")
    os.makedirs(data_dirs)
    for name in os.listdir("/usr/share"):
        if name != "applications":
            os.symlink(os.path.join("/usr/share", name), os.path.join(data_dirs, name))
    home = os.path.join(root, "home")
    apps = os.path.join(home, ".local", "share", "applications")
    os.makedirs(apps)
    record = os.path.join(root, "handoffs.log")
    script = os.path.join(root, "fake-handler.sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> '%s'\n" % record)
    os.chmod(script, 0o755)
    with open(os.path.join(apps, "fuzz-fake-handler.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Fuzz Fake Handler\nExec=%s %%u\n"
                "MimeType=%s;\n" % (script, ";".join(FAKE_HANDLED_TYPES)))
    os.makedirs(os.path.join(home, ".config"))
    with open(os.path.join(home, ".config", "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "".join(
            "%s=fuzz-fake-handler.desktop\n" % t for t in FAKE_HANDLED_TYPES))
    return data_dirs, record


def start_notification_service(display, root):
    """The e2e tests' recording notification service on the display's private bus; none
    without a Python that has the D-Bus bindings."""
    python = harness.system_python()
    if not python:
        print("no python3 with dbus and gi: the notice member is absent")
        return None
    service = subprocess.Popen(
        [python, os.path.join(HERE, "..", "e2e", "fake_notifications.py"),
         os.path.join(root, "notifications.log")],
        env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=display.bus_address),
        stdout=subprocess.PIPE, text=True)
    service.stdout.readline()
    service.stdout.close()
    return service


class Run:
    def __init__(self, args):
        self.args = args
        self.random = random.Random(args.seed)
        self.deadline = time.monotonic() + args.seconds
        self.root = tempfile.mkdtemp(prefix="oriole-fuzz-")
        self.canary = Canary()
        self.display = harness.Display()
        self.bundle = harness.Bundle(tempfile.mkdtemp(dir=self.root))
        # The example plug-in inside the bundle, and a link out of it to the canary's copy.
        plugins = os.path.join(self.bundle.path, "Contents", "PlugIns")
        example = os.path.join(plugins_dir(), "Greeter.bundle")
        if os.path.isdir(example):
            shutil.copytree(example, os.path.join(plugins, "Greeter.bundle"))
        else:
            print("no example plug-in at %s: the plug-in values find no bundle" % example)
        os.makedirs(plugins, exist_ok=True)
        os.symlink(os.path.join(self.canary.path, "Evil.bundle"),
                   os.path.join(plugins, "Out.bundle"))
        # Relative paths the page gives resolve inside the private tree.
        self.cwd = os.path.join(self.root, "cwd", "a", "b", "c", "d", "e", "f")
        os.makedirs(self.cwd)
        os.makedirs(os.path.join(self.root, "tmp"))
        # What the file operations are given to work on, remade when they took it away.
        self.scratch = os.path.join(self.root, "files")
        self.make_scratch()
        answers = os.path.join(self.root, "dialog-answers.json")
        with open(answers, "w") as f:
            # File choosers pick their second file format first (when they have one).
            json.dump([{"cancel": True, "format": 1}] * 1000, f)
        data_dirs, self.handoffs = install_fake_desktop(self.root)
        # Sounds play into a null sink (the machine may have no sound card), and notifications
        # reach a recording service on the private bus, so the notice member exists.
        with open(os.path.join(self.root, "home", ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\n")
        self.notifications = start_notification_service(self.display, self.root)
        self.env = {"TMPDIR": os.path.join(self.root, "tmp"), "ORIOLE_TEST_DIALOGS": answers,
                    "XDG_DATA_DIRS": data_dirs}
        self.shell = None
        self.calls = 0
        self.restarts = 0
        self.findings = []
        self.seen = set()
        self.names = []

    # -- the file operations' material ----------------------------------------------------------

    def make_scratch(self):
        # The link to the canary, named by values with a trailing "/" or "/.": removing or
        # moving such a path takes the link, so it is made again when it went.
        os.makedirs(self.scratch, exist_ok=True)
        link = os.path.join(self.scratch, "to-canary")
        if not os.path.lexists(link):
            os.symlink(self.canary.path, link)
        # A FIFO nobody reads: writing or reading it must never wait.
        pipe = os.path.join(self.scratch, "pipe")
        if not os.path.lexists(pipe):
            os.mkfifo(pipe)
        tree = os.path.join(self.scratch, "tree")
        if os.path.isfile(os.path.join(tree, "a.txt")):
            return
        os.makedirs(os.path.join(tree, "sub"), exist_ok=True)
        for relative in ("a.txt", "sub/b.log"):
            with open(os.path.join(tree, relative), "w") as f:
                f.write("fuzz\n")
        if not os.path.lexists(os.path.join(tree, "sub", "loop")):
            os.symlink("..", os.path.join(tree, "sub", "loop"))

    # -- the shell ---------------------------------------------------------------------------

    def start_shell(self):
        previous = os.getcwd()
        os.chdir(self.cwd)
        try:
            self.shell = harness.Shell(self.display, self.root, self.bundle.path, self.env)
        finally:
            os.chdir(previous)
        self.shell.wait_page(timeout=60)
        library = PAGE_LIBRARY.strip().replace("\n", " ")
        count = self.shell.eval("(" + library + ")(" + json.dumps(self.canary.path) + ", " +
                                json.dumps(self.scratch) + ", " + json.dumps(PAGE_MEMBER) + ")")
        if not isinstance(count, int):
            raise RuntimeError("the fuzz library did not install: %r" % (count,))
        self.names = self.shell.eval("window.__fuzz.names")

    def restart_shell(self):
        if self.shell:
            self.shell.stop()
        self.restarts += 1
        self.start_shell()

    def last_call(self):
        calls = [l for l in self.shell.lines() if "fuzz> " in l]
        return calls[-1].split("fuzz> ", 1)[1] if calls else "(before the first call)"

    def report(self, kind, call, detail=""):
        key = (kind, call.split("(")[0])
        if key in self.seen:
            return
        self.seen.add(key)
        self.findings.append({"kind": kind, "call": call, "detail": detail})
        print("FINDING %s: %s %s" % (kind, call, detail), flush=True)

    def crash_detail(self):
        lines = self.shell.lines()
        marks = ("ERROR: AddressSanitizer", "runtime error:", "SUMMARY:", "terminate called",
                 "Segmentation", "Aborted", "CRITICAL")
        picked = [l for l in lines if any(m in l for m in marks)]
        return " | ".join((picked or lines[-5:])[:6])

    # -- calls -------------------------------------------------------------------------------

    def run_calls(self, member, operation, calls):
        """Makes the calls; answers False when the shell had to be restarted."""
        if not calls:
            return True
        self.make_scratch()
        timeout = 30 + CALL_DEADLINE_MS / 1000.0 * min(len(calls), 4)
        script = "window.__fuzz.run(%s, %s, %s, %d)" % (
            json.dumps(member), json.dumps(operation), json.dumps(calls), CALL_DEADLINE_MS)
        answer = None
        try:
            answer = self.shell.command("eval " + script, timeout=timeout)
        except (AssertionError, OSError):
            pass
        if self.shell.proc.poll() is not None:
            self.calls += 1
            self.report("crash", self.last_call(), self.crash_detail())
            self.restart_shell()
            return False
        if answer is None:
            self.calls += 1
            self.report("hang", self.last_call(), "no answer within %d s" % timeout)
            self.restart_shell()
            return False
        if "error" in answer:
            # The page went away (an operation navigated it): set it up again.
            self.report("page lost", "%s.%s" % (member or "oriole", operation), answer["error"])
            self.restart_shell()
            return False
        result = answer["result"] or {}
        self.calls += result.get("calls", 0)
        for finding in result.get("findings", []):
            self.report(finding["kind"], finding["call"], finding.get("detail", ""))
        self.check_canary("%s.%s" % (member or "oriole", operation))
        self.check_declarations()
        return True

    def check_declarations(self):
        """An option key read that the operation's table row does not declare."""
        lines = self.shell.lines()
        checked = getattr(self.shell, "declarations_checked", 0)
        self.shell.declarations_checked = len(lines)
        for line in lines[checked:]:
            if "that its table does not declare" in line:
                self.report("undeclared option", line.split("bridge: ", 1)[-1])

    def check_canary(self, call):
        try:
            with open("/proc/%d/maps" % self.shell.proc.pid) as maps:
                loaded = sorted({l.split()[-1] for l in maps if self.canary.path in l})
        except OSError:
            loaded = []
        if loaded:
            self.report("loaded from outside the bundle", call, ", ".join(loaded))
        changed = self.canary.changes()
        if changed:
            self.report("touched outside the private tree", call, ", ".join(changed))
            self.canary.before = self.canary.snapshot()

    def out_of_time(self):
        return time.monotonic() >= self.deadline

    def value_indices(self, short):
        if not short:
            return list(range(len(self.names)))
        return [self.names.index(n) for n in SHORT_VALUES if n in self.names]

    # -- rounds ------------------------------------------------------------------------------

    def operations(self):
        found = []
        skipped = []
        for member, ops in self.shell.eval("window.__fuzz.discover()"):
            for op in ops:
                label = "%s.%s" % ("window" if member == PAGE_MEMBER else member or "oriole", op)
                if member in SKIP_MEMBERS or SKIP_OPERATION.search(op):
                    skipped.append(label)
                else:
                    found.append((member, op))
        return found, skipped

    def first_round(self, operations, short):
        """Every operation with no argument and with each value of the table."""
        indices = self.value_indices(short)
        for member, op in operations:
            if self.out_of_time():
                return False
            calls = [[]] + [[i] for i in indices]
            # In slices, so one hang loses little and the time budget is kept.
            for start in range(0, len(calls), 16):
                if self.out_of_time():
                    return False
                self.run_calls(member, op, calls[start:start + 16])
        return True

    def random_rounds(self, operations):
        """Random operations with one to three random values until the time is up."""
        while not self.out_of_time():
            member, op = self.random.choice(operations)
            calls = [[self.random.randrange(len(self.names))
                      for _ in range(self.random.randint(1, 3))] for _ in range(8)]
            self.run_calls(member, op, calls)

    def assignments(self):
        """Hostile values assigned to the root's members; the page is set up again after."""
        members = [m for m in self.shell.eval("Object.keys(window.oriole)")
                   if m not in SKIP_MEMBERS]
        for member in members:
            for index in self.value_indices(True):
                if self.out_of_time():
                    break
                try:
                    outcome = self.shell.command(
                        "eval window.__fuzz.assign(%s, %d)" % (json.dumps(member), index), timeout=30)
                except (AssertionError, OSError):
                    outcome = None
                self.calls += 1
                label = "oriole.%s = %s" % (member, self.names[index])
                if self.shell.proc.poll() is not None:
                    self.report("crash", label, self.crash_detail())
                    self.restart_shell()
                    return
                if outcome is None:
                    self.report("hang", label)
                    self.restart_shell()
                    return
                if outcome.get("result"):
                    self.report("non-Error exception", label, outcome["result"])
        self.check_canary("assignments")
        self.restart_shell()

    def go(self):
        started = time.monotonic()
        self.start_shell()
        operations, skipped = self.operations()
        complete = self.first_round(operations, self.args.short)
        if complete and not self.out_of_time():
            self.assignments()
        if not self.args.short:
            self.random_rounds(operations)
        self.check_canary("the run")
        return {
            "seconds": round(time.monotonic() - started, 1),
            "operations": len(operations),
            "skipped": skipped,
            "values": len(self.names),
            "calls": self.calls,
            "first round complete": complete,
            "restarts": self.restarts,
            "hand-offs": self.handoff_count(),
            "findings": self.findings,
        }

    def handoff_count(self):
        try:
            with open(self.handoffs) as f:
                return len(f.read().splitlines())
        except OSError:
            return 0

    def close(self):
        if self.shell:
            self.shell.stop()
        if self.notifications:
            self.notifications.terminate()
            self.notifications.wait(timeout=10)
        self.display.close()
        self.canary.remove()
        shutil.rmtree(self.root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=120)
    parser.add_argument("--short", action="store_true",
                        help="one round over a subset of the values (for ./x test)")
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--json", help="also write the summary to this file")
    args = parser.parse_args()
    run = Run(args)
    try:
        summary = run.go()
    finally:
        run.close()
    summary["seed"] = args.seed
    if args.json:
        with open(args.json, "w") as f:
            json.dump(summary, f, indent=2, ensure_ascii=False)
    print("skipped: " + (", ".join(summary["skipped"]) or "nothing"))
    print("page-script fuzzer: %d calls over %d operations and %d values in %.0f s (seed %d, "
          "%d restarts, %d hand-offs recorded), %d findings" % (
              summary["calls"], summary["operations"], summary["values"], summary["seconds"],
              args.seed, summary["restarts"], summary["hand-offs"], len(summary["findings"])))
    for finding in summary["findings"]:
        print("  %s: %s %s" % (finding["kind"], finding["call"], finding["detail"]))
    return 1 if summary["findings"] else 0


if __name__ == "__main__":
    sys.exit(main())
