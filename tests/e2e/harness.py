"""End-to-end harness: runs the real shell under Xvfb with a private HOME/XDG tree and a
private D-Bus session bus, and talks to it through its test-control channel."""

import ctypes
import ctypes.util
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ORIOLE_BIN = os.environ.get("ORIOLE_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "oriole")

DEFAULT_INFO = {
    "CFBundleName": "E2EApp",
    "CFBundleDisplayName": "E2E App",
    "CFBundleIdentifier": "org.oriole.E2E",
    "CFBundleShortVersionString": "1.0",
    "CFBundleVersion": "1",
}

DEFAULT_PAGE = "<!doctype html><html><body style='margin:0'><h1>e2e</h1></body></html>"


def system_python():
    """A Python with the D-Bus and GObject bindings (the system's, when the tests' is not)."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and subprocess.run([candidate, "-c", "import dbus, gi"],
                                        capture_output=True).returncode == 0:
            return candidate
    return None


class Display:
    """One Xvfb server (and one private session bus) for a test module."""

    def __init__(self, size="1280x1024x24"):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size, "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.bus_address = self.bus.stdout.readline().strip()

    def close(self):
        for proc in (self.bus, self.xvfb):
            proc.terminate()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()


class Bundle:
    """A throw-away bundle: Info.json, a main configuration and pages under public/."""

    def __init__(self, root, info=None, config=None, config_name="project.json",
                 config_text=None, files=None, page=DEFAULT_PAGE):
        self.path = os.path.join(root, "App.app")
        self.resources = os.path.join(self.path, "Contents", "Resources")
        self.public = os.path.join(self.resources, "public")
        os.makedirs(self.public)
        self.write("Contents/Info.json", json.dumps(DEFAULT_INFO if info is None else info))
        if page is not None:
            self.write("Contents/Resources/public/index.html", page)
        if config_text is not None:
            self.write("Contents/Resources/public/" + config_name, config_text)
        elif config is not None:
            self.write("Contents/Resources/public/" + config_name, json.dumps(config))
        for relative, text in (files or {}).items():
            self.write(relative, text)

    def write(self, relative, text):
        target = os.path.join(self.path, relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8") as f:
            f.write(text)
        return target


class Shell:
    """The running shell: its stderr lines, and commands over the test-control channel."""

    def __init__(self, display, home_root, bundle_path, extra_env=None, args=()):
        self.home_root = home_root
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_"))}
        home = os.path.join(home_root, "home")
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
            "XDG_RUNTIME_DIR": os.path.join(home_root, "runtime"),
            "DISPLAY": display.display,
            "DBUS_SESSION_BUS_ADDRESS": display.bus_address,
            "ORIOLE_TEST_CONTROL": "1",
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
        })
        env.pop("WAYLAND_DISPLAY", None)
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
            os.makedirs(env[key], exist_ok=True)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        env.update(extra_env or {})
        self.env = env
        # Without a bundle path the shell finds its bundle by itself (ORIOLE_BUNDLE).
        bundle_args = ["--bundle", bundle_path] if bundle_path else []
        self.proc = subprocess.Popen(
            [ORIOLE_BIN, *bundle_args, *args], env=env, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, encoding="utf-8",
            errors="replace", bufsize=1)
        self.log = []
        self.log_lock = threading.Condition()
        self.answers = queue.Queue()
        threading.Thread(target=self._read_stderr, daemon=True).start()
        threading.Thread(target=self._read_stdout, daemon=True).start()

    def _read_stderr(self):
        for line in self.proc.stderr:
            with self.log_lock:
                self.log.append((time.monotonic(), line.rstrip("\n")))
                self.log_lock.notify_all()

    def _read_stdout(self):
        for line in self.proc.stdout:
            if line.startswith("oriole-test: "):
                self.answers.put(json.loads(line[len("oriole-test: "):]))

    def lines(self):
        with self.log_lock:
            return [text for _, text in self.log]

    def wait_log(self, pattern, timeout=20):
        """Waits for a stderr line matching the regular expression; returns (time, line)."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.log_lock:
            while True:
                for stamp, text in self.log:
                    if rx.search(text):
                        return stamp, text
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None and not self._pending_output():
                    raise AssertionError("no log line matching %r; log:\n%s" % (
                        pattern, "\n".join(t for _, t in self.log)))
                self.log_lock.wait(min(left, 0.2))

    def _pending_output(self):
        return False

    def command(self, text, timeout=20):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()
        try:
            return self.answers.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("no answer to %r; log:\n%s" % (text, "\n".join(self.lines())))

    def state(self):
        return self.command("state")

    def eval(self, script):
        answer = self.command("eval " + script)
        if "error" in answer:
            raise AssertionError("eval failed: %s" % answer["error"])
        return answer["result"]

    def wait_page(self, timeout=20):
        """Waits until the main page has finished loading."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            answer = self.command("eval [document.readyState, location.href]")
            result = answer.get("result") or ["", ""]
            if result[0] == "complete" and result[1] != "about:blank":
                return
            time.sleep(0.1)
        raise AssertionError("page did not load; log:\n" + "\n".join(self.lines()))

    def wait_exit(self, timeout=20):
        return self.proc.wait(timeout=timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=10)
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except Exception:
                pass


class ShellTestCase(unittest.TestCase):
    """Gives each test a temporary HOME tree and starts shells on the module's display."""

    display = None

    @classmethod
    def setUpClass(cls):
        cls.display = Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="oriole-e2e-")
        self.shells = []

    def tearDown(self):
        for shell in self.shells:
            shell.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    @property
    def home(self):
        return os.path.join(self.root, "home")

    def install_recording_handler(self, name, types, record):
        """Makes a desktop entry `name` that records what it is given (one line each) the
        default application for `types` (MIME types or x-scheme-handler/...); answers the
        record's path."""
        apps = os.path.join(self.home, ".local", "share", "applications")
        os.makedirs(apps, exist_ok=True)
        script = os.path.join(self.root, name + ".sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % record)
        os.chmod(script, 0o755)
        with open(os.path.join(apps, name + ".desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=%s\nExec=%s %%u\nMimeType=%s;\n"
                    % (name.replace("-", " ").title(), script, ";".join(types)))
        os.makedirs(os.path.join(self.home, ".config"), exist_ok=True)
        with open(os.path.join(self.home, ".config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" +
                    "".join("%s=%s.desktop\n" % (t, name) for t in types))
        return record

    def install_fake_browser(self, record=None):
        """Web links go to a recording "Fake Browser"; answers the record's path."""
        return self.install_recording_handler(
            "fake-browser", ["x-scheme-handler/http", "x-scheme-handler/https"],
            record or os.path.join(self.root, "browser.log"))

    def make_bundle(self, **kwargs):
        bundle_root = tempfile.mkdtemp(dir=self.root)
        return Bundle(bundle_root, **kwargs)

    def start(self, bundle, extra_env=None, args=()):
        shell = Shell(self.display, self.root, bundle.path, extra_env, args)
        self.shells.append(shell)
        return shell

    def start_loaded(self, bundle, **kwargs):
        shell = self.start(bundle, **kwargs)
        shell.wait_page()
        return shell


def wait_for(shell, script, expected, timeout=30):
    """Evaluates the script in the page until it answers the expected value."""
    deadline = time.monotonic() + timeout
    value = None
    while time.monotonic() < deadline:
        value = shell.eval(script)
        if value == expected:
            return value
        time.sleep(0.1)
    raise AssertionError("%s stayed %r, expected %r" % (script, value, expected))


def settled_state(shell, timeout=10):
    """The window state once geometry stopped changing."""
    deadline = time.monotonic() + timeout
    previous = None
    while time.monotonic() < deadline:
        current = shell.state()
        key = (current.get("frame"), current.get("webView"))
        if previous == key:
            return current
        previous = key
        time.sleep(0.25)
    return current


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


# Xlib's default error handler ends the process; a window that goes away between listing it
# and reading its attributes is only skipped.
X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
ignore_x_errors = X_ERROR_HANDLER(lambda display, event: 0)


def viewable_toplevels(display_name):
    """Number of mapped, managed windows directly under the X root (no window manager runs)."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XSetErrorHandler.argtypes = [X_ERROR_HANDLER]
    x11.XSetErrorHandler.restype = ctypes.c_void_p
    x11.XSetErrorHandler(ignore_x_errors)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                         ctypes.POINTER(XWindowAttributes)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root),
                   ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
    viewable = 0
    for i in range(count.value):
        attributes = XWindowAttributes()
        if not x11.XGetWindowAttributes(display, children[i], ctypes.byref(attributes)):
            continue
        viewable += attributes.map_state == 2 and not attributes.override_redirect  # IsViewable
    if children:
        x11.XFree(children)
    x11.XCloseDisplay(display)
    return viewable
