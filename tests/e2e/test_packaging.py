"""Shipping an application: the demo's Debian packages, checked and extracted into a temporary
root and started from there; a portable folder copied elsewhere; each with its own window
class."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import types
import unittest
from unittest import mock

import harness
from harness import DEFAULT_INFO, ORIOLE_BIN, ShellTestCase, system_python, wait_for

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DEMO = os.path.join(SOURCE, "examples", "demo.app")
BUILD = os.path.dirname(os.path.realpath(ORIOLE_BIN))
PACKAGER = [sys.executable, os.path.join(SOURCE, "tools", "package.py"), "--build-dir", BUILD]
DEMO_ID = "org.oriole.Demo"
PLUGINS = os.environ.get("ORIOLE_PLUGINS_DIR") or os.path.join(BUILD, "plugins")


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (command, done.returncode, done.stdout,
                                                        done.stderr))
    return done.stdout


def control_fields(deb):
    """The package's control fields, as `dpkg-deb --info` shows them."""
    text = run(["dpkg-deb", "--info", deb])
    return dict(re.findall(r"^ ([A-Z][\w-]*): (.*)$", text, re.M))


def window_classes(display, pid):
    """The WM_CLASS of every window of the process (the X root's children)."""
    env = dict(os.environ, DISPLAY=display)
    tree = run(["xwininfo", "-root", "-children"], env=env)
    classes = set()
    for window in re.findall(r"^\s+(0x[0-9a-f]+) ", tree, re.M):
        props = subprocess.run(["xprop", "-id", window, "_NET_WM_PID", "WM_CLASS"], env=env,
                               capture_output=True, text=True).stdout
        if re.search(r"^_NET_WM_PID\(CARDINAL\) = %d$" % pid, props, re.M):
            classes.update(re.findall(r"^WM_CLASS\(STRING\) = (.*)$", props, re.M))
    return classes


def web_extensions_loaded(pid):
    """The web extension files mapped by the process's web processes."""
    loaded = set()
    for child in os.listdir("/proc"):
        if not child.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % child) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            if parent != pid:
                continue
            with open("/proc/%s/maps" % child) as f:
                loaded.update(line.split()[-1] for line in f if "liboriole-webext.so" in line)
        except (OSError, ValueError, IndexError):
            continue
    return loaded


class Packaging(ShellTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.work = tempfile.mkdtemp(prefix="oriole-pack-e2e-")
        try:
            cls.debs = run(PACKAGER + [DEMO, "--deb", "-o", os.path.join(cls.work, "debs")]).split()
            cls.shell_deb, cls.app_deb = cls.debs
            cls.installed = os.path.join(cls.work, "root")
            for deb in cls.debs:
                run(["dpkg-deb", "-x", deb, cls.installed])
        except Exception:
            shutil.rmtree(cls.work, ignore_errors=True)
            super().tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)
        super().tearDownClass()

    def start_program(self, program):
        """Starts a launcher or a shell that finds its bundle by itself."""
        with mock.patch("harness.ORIOLE_BIN", program):
            shell = harness.Shell(self.display, self.root, None)
        self.shells.append(shell)
        shell.wait_page(timeout=40)
        return shell

    def assert_runs_from(self, shell, place, app_id):
        self.assertEqual(shell.eval("oriole.app.getAppIdentifier()"), app_id)
        self.assertEqual(shell.eval("typeof oriole.path.homeDir()"), "string")
        self.assertTrue(shell.state()["url"].startswith("file://" + place), shell.state()["url"])
        extensions = web_extensions_loaded(shell.proc.pid)
        self.assertTrue(extensions, "no web process maps the extension")
        for path in extensions:
            self.assertTrue(path.startswith(place + "/"), extensions)
        self.assertEqual(window_classes(self.display.display, shell.proc.pid),
                         {'"%s", "%s"' % (app_id, app_id)})

    def test_packages_hold_the_shell_once_and_the_app_and_pass_lintian(self):
        shell_fields, app_fields = control_fields(self.shell_deb), control_fields(self.app_deb)
        self.assertEqual(shell_fields["Package"], "oriole")
        for library in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libsoup-3.0-0"):
            self.assertRegex(shell_fields["Depends"], r"(^|, )%s( \(|,|$)" % re.escape(library))
        self.assertEqual(app_fields["Package"], "oriole-demo")
        self.assertEqual(app_fields["Architecture"], "all")
        self.assertRegex(app_fields["Depends"], r"^oriole \(>= \d")

        def contents(deb):
            return {line.split()[-1].lstrip(".") for line in
                    run(["dpkg-deb", "--contents", deb]).splitlines()}
        shell_files, app_files = contents(self.shell_deb), contents(self.app_deb)
        self.assertLessEqual({"/usr/lib/oriole/oriole", "/usr/lib/oriole/oriole-agent-helper",
                              "/usr/lib/oriole/webext/liboriole-webext.so",
                              "/usr/share/dbus-1/services/org.oriole.xpc.AgentHelper.service"},
                             shell_files)
        self.assertLessEqual(
            {"/usr/bin/oriole-demo", "/usr/share/applications/%s.desktop" % DEMO_ID,
             "/usr/share/icons/hicolor/48x48/apps/%s.png" % DEMO_ID,
             "/usr/share/icons/hicolor/scalable/apps/%s.svg" % DEMO_ID,
             "/usr/share/oriole-demo/demo.app/Contents/Info.json"}, app_files)
        self.assertFalse([f for f in app_files if "/lib/oriole/" in f], app_files)
        with open(os.path.join(self.installed, "usr/share/icons/hicolor/48x48/apps",
                               DEMO_ID + ".png"), "rb") as f:
            header = f.read(24)
        self.assertEqual((header[:8], header[16:24]),
                         (b"\x89PNG\r\n\x1a\n", (48).to_bytes(4, "big") * 2))

        lint = subprocess.run(["lintian", "--tag-display-limit", "0", *self.debs],
                              capture_output=True, text=True, timeout=180)
        errors = [line for line in lint.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], lint.stdout)
        self.assertEqual(lint.returncode, 0, lint.stdout + lint.stderr)

    def test_installed_app_runs_from_its_root_and_its_desktop_entry_launches_it(self):
        shell = self.start_program(os.path.join(self.installed, "usr", "bin", "oriole-demo"))
        self.assert_runs_from(shell, self.installed, DEMO_ID)

        entry = os.path.join(self.installed, "usr/share/applications", DEMO_ID + ".desktop")
        validated = subprocess.run(["desktop-file-validate", entry], capture_output=True,
                                   text=True)
        self.assertEqual((validated.returncode, validated.stdout), (0, ""), validated.stderr)
        with open(entry) as f:
            text = f.read()
        for line in ("Exec=/usr/bin/oriole-demo %F", "Icon=" + DEMO_ID,
                     "StartupWMClass=" + DEMO_ID, "Name=Oriole Demo"):
            self.assertIn(line + "\n", text)

        # Installed here under the root: the entry as packaged, its launcher under the root.
        applications = os.path.join(shell.env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        local_entry = os.path.join(applications, DEMO_ID + ".desktop")
        with open(local_entry, "w") as f:
            f.write(text.replace("Exec=/usr/bin/", "Exec=%s/usr/bin/" % self.installed))
        python = system_python()
        if not python:
            self.skipTest("no Python with the GObject bindings")
        document = os.path.join(self.root, "note.txt")
        with open(document, "w") as f:
            f.write("note")
        launcher = ("import sys, gi\n"
                    "gi.require_version('Gio', '2.0')\n"
                    "from gi.repository import Gio\n"
                    "info = Gio.DesktopAppInfo.new(sys.argv[1])\n"
                    "print(info.get_name(), info.get_startup_wm_class())\n"
                    "info.launch([Gio.File.new_for_path(sys.argv[2])], None)\n")
        launched = subprocess.run([python, "-c", launcher, DEMO_ID + ".desktop", document],
                                  env=shell.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(launched.returncode, 0, launched.stderr)
        self.assertEqual(launched.stdout.strip(), "Oriole Demo " + DEMO_ID)
        # The launched app is the installed one: its identity reaches the running instance.
        shell.wait_log(r"kNotice_Custom_BRIGHTMOOR_ApplicationOpenFiles .*%s" % re.escape(document),
                       timeout=60)

    def test_bundles_that_cannot_be_packed_are_refused_in_one_line(self):
        outside = os.path.join(self.root, "secret.txt")
        with open(outside, "w") as f:
            f.write("not for the package")

        def info(**keys):
            return {"Contents/Info.json": json.dumps(dict(DEFAULT_INFO, **keys))}
        cases = {
            "Info.json not JSON": ({"Contents/Info.json": "{ nope"}, None),
            "Info.json an array": ({"Contents/Info.json": "[1]"}, None),
            "version with a space": (info(CFBundleShortVersionString="1.0 beta"), None),
            "version a number": (info(CFBundleShortVersionString=12), None),
            "icon outside Resources": (info(CFBundleIconFile="../Info.json"), None),
            "icon missing": (info(CFBundleIconFile="Nothing"), None),
            "icon in ICNS": (dict(info(CFBundleIconFile="Icon.icns"),
                                  **{"Contents/Resources/Icon.icns": "icns"}), None),
            "the shell's own name": (info(CFBundleDisplayName="Oriole"), None),
            "absolute link out": (info(), ("Contents/Resources/public/leak", outside)),
            "relative link out": (info(), ("Contents/Resources/public/leak",
                                           "../../../../secret.txt")),
            "dangling link": (info(), ("Contents/Resources/public/gone", "nothing.html")),
            "line break in a name": (dict(info(), **{"Contents/Resources/a\nb.js": ""}), None),
        }
        for kind in ("--deb", "--dir"):
            for case, (files, link) in cases.items():
                with self.subTest(case=case, kind=kind):
                    bundle = self.make_bundle(files=files)
                    if link:
                        os.symlink(link[1], os.path.join(bundle.path, link[0]))
                    out = os.path.join(self.root, "refused")
                    done = subprocess.run(PACKAGER + [bundle.path, kind, "-o", out],
                                          capture_output=True, text=True, timeout=60)
                    self.assertEqual(done.returncode, 1, done.stderr)
                    self.assertRegex(done.stderr, r"^package: [^\n]+\n$")
                    self.assertEqual(os.listdir(out) if os.path.isdir(out) else [], [])
        missing = subprocess.run(PACKAGER + [os.path.join(self.root, "none.app")],
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual((missing.returncode, missing.stderr.count("\n")), (1, 1), missing.stderr)

    def test_desktop_entry_names_its_window_class_and_a_nameless_bundle_by_its_folder(self):
        bundle = self.make_bundle(info={"CFBundleIdentifier": "org.oriole.E2E.Nameless"})
        env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, "data"))
        entry = run([ORIOLE_BIN, "--bundle", bundle.path, "--install-desktop-entry"],
                    env=env).strip()
        with open(entry) as f:
            text = f.read()
        self.assertIn("\nName=App\n", text)
        self.assertIn("\nStartupWMClass=org.oriole.E2E.Nameless\n", text)

    def test_installed_agent_helper_is_started_by_the_bus_from_its_service_file(self):
        # A bus that knows only the package's service file, its program under the root.
        services = os.path.join(self.root, "services")
        os.makedirs(services)
        name = "org.oriole.xpc.AgentHelper"
        with open(os.path.join(self.installed, "usr/share/dbus-1/services",
                               name + ".service")) as f:
            service = f.read()
        self.assertEqual(service, "[D-BUS Service]\nName=%s\nExec=/usr/lib/oriole/"
                         "oriole-agent-helper\n" % name)
        with open(os.path.join(services, name + ".service"), "w") as f:
            f.write(service.replace("Exec=/", "Exec=%s/" % self.installed))
        config = os.path.join(self.root, "bus.conf")
        with open(config, "w") as f:
            f.write("<busconfig><type>session</type><listen>unix:tmpdir=%s</listen>"
                    "<servicedir>%s</servicedir><policy context='default'>"
                    "<allow send_destination='*' eavesdrop='true'/><allow eavesdrop='true'/>"
                    "<allow own='*'/></policy></busconfig>" % (self.root, services))
        bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                                "--print-address=1"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
        try:
            display = types.SimpleNamespace(display=self.display.display,
                                            bus_address=bus.stdout.readline().strip())
            with mock.patch("harness.ORIOLE_BIN",
                            os.path.join(self.installed, "usr", "bin", "oriole-demo")):
                shell = harness.Shell(display, self.root, None)
            self.shells.append(shell)
            shell.wait_page(timeout=40)
            shell.eval("window.pings = []; window.onPing = a => pings.push(a); "
                       "oriole.app.sendMessageToXPCService(JSON.stringify({callback: 'onPing', "
                       "xpc_key: 'XPCKEY_DodivodizuDOV_Default', messageDic: {ms_type: 'PING'}}))")
            wait_for(shell, "pings.length", 1)
            answer = shell.eval("pings[0]")
            self.assertIs(answer["success"], True, answer)
            self.assertEqual(json.loads(answer["message"])["info"], "PONG")
        finally:
            for shell in self.shells:
                shell.stop()
            bus.terminate()
            bus.wait(timeout=10)

    def test_a_link_to_the_shell_in_a_bundle_runs_that_bundle_with_its_bridge(self):
        bundle = self.make_bundle(info=dict(DEFAULT_INFO, CFBundleIdentifier="org.oriole.E2E.Link"))
        link = os.path.join(bundle.path, "Contents", "bin", "oriole")
        os.makedirs(os.path.dirname(link))
        os.symlink(os.path.realpath(ORIOLE_BIN), link)
        shell = self.start_program(link)
        self.assertEqual(shell.eval("oriole.app.getAppIdentifier()"), "org.oriole.E2E.Link")
        self.assertTrue(shell.state()["url"].startswith("file://" + bundle.path + "/"))

    def test_an_app_with_a_plug_in_document_types_and_a_png_icon_is_packed_for_its_arch(self):
        info = dict(DEFAULT_INFO, CFBundleIdentifier="org.oriole.E2E.Native",
                    CFBundleDisplayName="Native Notes", CFBundleIconFile="Icon",
                    CFBundleDocumentTypes=[{"CFBundleTypeMIMETypes": ["text/x-e2e-note",
                                                                       "text/plain"]}])
        bundle = self.make_bundle(info=info)
        shutil.copyfile(os.path.join(self.installed, "usr/share/icons/hicolor/256x256/apps",
                                     DEMO_ID + ".png"), os.path.join(bundle.resources, "Icon.png"))
        shutil.copytree(os.path.join(PLUGINS, "Greeter.bundle"),
                        os.path.join(bundle.path, "Contents", "PlugIns", "Greeter.bundle"))
        out = os.path.join(self.root, "debs")
        debs = run(PACKAGER + [bundle.path, "-o", out]).split()
        self.assertEqual([os.path.basename(d) for d in debs][1:], ["native-notes_1.0_%s.deb" % (
            run(["dpkg", "--print-architecture"]).strip())])
        fields = control_fields(debs[1])
        self.assertNotEqual(fields["Architecture"], "all")
        self.assertRegex(fields["Depends"], r"^oriole \(>= [^)]+\), .*libstdc\+\+6")

        root = os.path.join(self.root, "root")
        run(["dpkg-deb", "-x", debs[1], root])
        plugin = os.path.join(root, "usr/lib/native-notes/App.app/Contents/PlugIns/"
                              "Greeter.bundle/Greeter.so")
        self.assertNotIn(".symtab", run(["readelf", "-S", plugin]))
        with open(os.path.join(root, "usr/bin/native-notes")) as f:
            self.assertIn('--bundle "$here/../lib/native-notes/App.app"', f.read())
        entry = os.path.join(root, "usr/share/applications/org.oriole.E2E.Native.desktop")
        self.assertEqual(subprocess.run(["desktop-file-validate", entry]).returncode, 0)
        with open(entry) as f:
            self.assertIn("\nMimeType=text/x-e2e-note;text/plain;\n", f.read())
        for size in (16, 256):
            with open(os.path.join(root, "usr/share/icons/hicolor/%dx%d/apps" % (size, size),
                                   "org.oriole.E2E.Native.png"), "rb") as f:
                self.assertEqual(f.read(24)[16:24], size.to_bytes(4, "big") * 2)

    def test_portable_folder_copied_elsewhere_runs_beside_the_installed_app(self):
        portable_id = "org.oriole.E2E.Portable"
        bundle = self.make_bundle(info=dict(DEFAULT_INFO, CFBundleIdentifier=portable_id,
                                            CFBundleIconFile="AppIcon"))
        shutil.copyfile(os.path.join(DEMO, "Contents", "Resources", "AppIcon.svg"),
                        os.path.join(bundle.resources, "AppIcon.svg"))
        shutil.copytree(os.path.join(PLUGINS, "Greeter.bundle"),
                        os.path.join(bundle.path, "Contents", "PlugIns", "Greeter.bundle"))
        made = os.path.join(self.root, "made")
        folder = run(PACKAGER + [bundle.path, "--dir", "-o", made]).strip()
        self.assertEqual(folder, os.path.join(made, "App.app"))
        elsewhere = os.path.join(self.root, "elsewhere", "Portable.app")
        shutil.copytree(folder, elsewhere, symlinks=True)
        shutil.rmtree(made)
        # Packing it again into the same place would overwrite; it is refused instead.
        os.makedirs(os.path.join(made, "App.app"))
        again = subprocess.run(PACKAGER + [bundle.path, "--dir", "-o", made],
                               capture_output=True, text=True, timeout=60)
        self.assertEqual(again.returncode, 1)
        self.assertIn("already exists", again.stderr)

        installed = self.start_program(os.path.join(self.installed, "usr", "bin", "oriole-demo"))
        portable = self.start_program(os.path.join(elsewhere, "Contents", "bin", "oriole"))
        self.assert_runs_from(portable, elsewhere, portable_id)
        # Its plug-in is the copy inside the folder.
        answers = portable.eval(
            "(() => { const got = []; window.cb = a => got.push(a); oriole.window.execTask("
            "JSON.stringify({taskToolPath: '/PlugIns/Greeter.bundle', bundleClassName: 'Greeter',"
            " arguments: {name: 'Ada'}, callback: 'cb'})); return got; })()")
        self.assertEqual([(a["result"]["greeting"], a["result"]["bundlePath"]) for a in answers],
                         [("Hello, Ada!", elsewhere + "/Contents/PlugIns/Greeter.bundle")])
        self.assertEqual(window_classes(self.display.display, installed.proc.pid),
                         {'"%s", "%s"' % (DEMO_ID, DEMO_ID)})

        # The folder's own desktop entry runs the shell inside it and shows its icon.
        shell = os.path.join(elsewhere, "Contents", "bin", "oriole")
        entry = run([shell, "--install-desktop-entry"], env=portable.env).strip()
        self.assertEqual(subprocess.run(["desktop-file-validate", entry]).returncode, 0)
        with open(entry) as f:
            text = f.read()
        for line in ('Exec="%s" --bundle "%s" %%F' % (shell, elsewhere),
                     "Icon=%s/Contents/Resources/AppIcon.svg" % elsewhere,
                     "StartupWMClass=" + portable_id):
            self.assertIn("\n" + line + "\n", text)


if __name__ == "__main__":
    unittest.main()
