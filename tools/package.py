#!/usr/bin/env python3
"""Packs an application bundle for users: Debian packages, or a portable folder.

--deb (the default) writes two packages into OUTDIR:
  oriole_<version>_<arch>.deb   the shell, once for every application: /usr/lib/oriole/ holds
                                the shell, its web extension (webext/) and its agent helper,
                                whose D-Bus service file goes to /usr/share/dbus-1/services/
  <app>_<version>_<arch>.deb    the application: its bundle (/usr/share/<app>/, or /usr/lib/<app>/
                                when it holds native code), the launcher /usr/bin/<app>, its
                                desktop entry, icons and documentation; it depends on the shell
--dir writes the portable folder OUTDIR/<Bundle>.app: the bundle with the shell, its extension
and its agent helper in Contents/bin/, which runs from wherever it is copied.

The application's identity (desktop entry id, name, window class, document types) is what the
shell itself says: the packaged desktop entry starts from the one the shell writes.
"""

import argparse
import datetime
import gzip
import hashlib
import json
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile

SHELL_PACKAGE = "oriole"
SHELL_DIR = "usr/lib/oriole"
AGENT_HELPER_SERVICE = "org.oriole.xpc.AgentHelper"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
# The shell's own parts a bundle may already hold (a portable folder packed again); they are
# replaced, never copied.
SHELL_PARTS_IN_BUNDLE = ("Contents/bin/oriole", "Contents/bin/webext",
                         "Contents/bin/oriole-agent-helper")
DEFAULT_MAINTAINER = "Oriole packager <packager@oriole.example>"


class PackError(Exception):
    pass


def run(command, **kwargs):
    """Runs a command, answering its standard output; a failure is a PackError with the last
    line of its standard error (where tools say what failed)."""
    try:
        done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    except OSError as error:
        raise PackError("cannot run %s: %s" % (command[0], error.strerror or error))
    if done.returncode != 0:
        said = [line for line in done.stderr.splitlines() if line.strip()]
        raise PackError("%s failed (status %d)%s" % (
            os.path.basename(command[0]), done.returncode, ": " + said[-1] if said else ""))
    return done.stdout


# ---- the bundle -------------------------------------------------------------------------------

class App:
    """What the packages need to know of the bundle, much of it as the shell tells it."""

    def __init__(self, bundle, build_dir):
        self.bundle = os.path.abspath(bundle)
        check_bundle_tree(self.bundle)
        info_path = os.path.join(self.bundle, "Contents", "Info.json")
        try:
            with open(info_path, encoding="utf-8") as f:
                self.info = json.load(f)
        except (OSError, ValueError) as error:
            raise PackError("%s: cannot read the bundle's Contents/Info.json: %s" % (bundle, error))
        if not isinstance(self.info, dict):
            raise PackError("%s: Contents/Info.json is not a JSON object" % info_path)
        self.entry_text, self.app_id = shell_desktop_entry(self.bundle, build_dir)
        self.name = entry_value(self.entry_text, "Name") or os.path.basename(self.bundle)
        self.window_class = entry_value(self.entry_text, "StartupWMClass")
        self.package = package_name(self.name, self.app_id)
        if self.package == SHELL_PACKAGE:
            raise PackError("the application's package name %r is the shell's own; rename the "
                            "application (CFBundleDisplayName)" % self.package)
        self.version = debian_version(self.info.get("CFBundleShortVersionString"),
                                      "CFBundleShortVersionString")
        self.bundle_name = os.path.basename(self.bundle.rstrip("/"))
        if "\n" in self.bundle_name or "\r" in self.bundle_name:
            raise PackError("%r: a folder name with a line break cannot be packed" % self.bundle)
        self.icon = icon_file(self.bundle, self.info)

    def text(self, key):
        value = self.info.get(key)
        return value if isinstance(value, str) else ""


def shell_desktop_entry(bundle, build_dir):
    """The desktop entry the shell writes for the bundle, and its id (the application id)."""
    with tempfile.TemporaryDirectory(prefix="oriole-entry-") as home:
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"))
        path = run([os.path.join(build_dir, "oriole"), "--bundle", bundle,
                    "--install-desktop-entry"], env=env).strip()
        with open(path, encoding="utf-8") as f:
            text = f.read()
    return text, os.path.basename(path)[:-len(".desktop")]


def entry_value(text, key):
    for line in text.splitlines():
        if line.startswith(key + "="):
            return line[len(key) + 1:]
    return ""


def package_name(name, app_id):
    """A Debian package (and launcher) name from the application's name: lower case letters and
    digits, other runs made one "-"; from the application id when the name gives too little."""
    for text in (name, app_id):
        slug = re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")
        if len(slug) >= 2:
            return slug
    raise PackError("cannot make a package name from %r" % name)


def debian_version(version, what):
    if version is None:
        return "0"
    if not isinstance(version, str) or not re.fullmatch(r"[0-9][A-Za-z0-9.+~]*", version):
        raise PackError("%s %r is not a version a package can carry (digits first, then letters, "
                        "digits, '.', '+' or '~')" % (what, version))
    return version


def icon_file(bundle, info):
    """The icon the bundle names (CFBundleIconFile) in Contents/Resources, as given or with
    .png or .svg added; None without the key."""
    name = info.get("CFBundleIconFile")
    if name is None:
        return None
    if not isinstance(name, str) or not name or "/" in name or name in (".", "..") or "\0" in name:
        raise PackError("CFBundleIconFile %r is not a file name in Contents/Resources" % (name,))
    resources = os.path.join(bundle, "Contents", "Resources")
    for candidate in (name, name + ".png", name + ".svg"):
        path = os.path.join(resources, candidate)
        if os.path.isfile(path):
            if path.lower().endswith(".svg"):
                return path
            with open(path, "rb") as f:
                if f.read(8) == b"\x89PNG\r\n\x1a\n":
                    return path
            raise PackError("%s: the icon is neither PNG nor SVG (ICNS and others are not read "
                            "here)" % path)
    raise PackError("CFBundleIconFile %r: no such icon in %s (tried the name as given, .png and "
                    ".svg)" % (name, resources))


def elf_files(tree):
    found = []
    for directory, subdirs, files in os.walk(tree):
        found += [os.path.join(directory, n) for n in files
                  if not os.path.islink(os.path.join(directory, n))
                  and is_elf(os.path.join(directory, n))]
    return found


def is_elf(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


# ---- staging files ----------------------------------------------------------------------------

def check_bundle_tree(bundle):
    """Refuses what would not survive packing: names a package list cannot hold, and links that
    leave the bundle (they would carry other files into the package, or dangle once
    installed)."""
    root = os.path.realpath(bundle)
    for directory, subdirs, files in os.walk(bundle):
        for name in subdirs + files:
            path = os.path.join(directory, name)
            if "\n" in name or "\r" in name:
                raise PackError("%r: a file name with a line break cannot be packed" % path)
            if not os.path.islink(path):
                continue
            target = os.readlink(path)
            resolved = os.path.realpath(path)
            if os.path.isabs(target) or os.path.commonpath([root, resolved]) != root:
                raise PackError("%s links to %s, outside the bundle (only relative links within "
                                "it are packed)" % (path, target))
            if not os.path.exists(resolved):
                raise PackError("%s links to %s, which does not exist" % (path, target))


def copy_bundle(source, target):
    """Copies the bundle's tree (its links kept, all relative within it), leaving out the
    shell's own parts; files keep only whether they are executable."""
    check_bundle_tree(source)

    def ignore(directory, names):
        relative = os.path.relpath(directory, source)
        return [n for n in names
                if os.path.normpath(os.path.join(relative, n)) in SHELL_PARTS_IN_BUNDLE]
    try:
        shutil.copytree(source, target, symlinks=True, ignore=ignore,
                        copy_function=shutil.copyfile)
    except (OSError, shutil.Error) as error:
        raise PackError("cannot copy the bundle %s: %s" % (source, error))
    for directory, subdirs, files in os.walk(target):
        os.chmod(directory, 0o755)
        for name in files:
            path = os.path.join(directory, name)
            if os.path.islink(path):
                continue
            source_path = os.path.join(source, os.path.relpath(path, target))
            executable = os.stat(source_path).st_mode & stat.S_IXUSR
            os.chmod(path, 0o755 if executable else 0o644)


def strip_native_code(tree):
    """Strips the bundle's own libraries and programs (plug-ins); answers them."""
    found = elf_files(tree)
    for path in found:
        run(["strip", "--strip-unneeded", "--remove-section=.comment",
             "--remove-section=.note", path])
    return found


def install_stripped(source, target, mode):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    run(["strip", "--strip-unneeded", "--remove-section=.comment", "--remove-section=.note",
         "-o", target, source])
    os.chmod(target, mode)


def install_shell(build_dir, shell_dir):
    """The shell, its web extension beside it (webext/) and its agent helper, stripped."""
    parts = {
        "oriole": (os.path.join(build_dir, "oriole"), 0o755),
        "webext/liboriole-webext.so": (os.path.join(build_dir, "webext", "liboriole-webext.so"),
                                       0o644),
        "oriole-agent-helper": (os.path.join(build_dir, "helpers", "oriole-agent-helper"),
                                0o755),
    }
    for relative, (source, mode) in parts.items():
        if not os.path.isfile(source):
            raise PackError("%s is missing; build the shell first (./x build)" % source)
        install_stripped(source, os.path.join(shell_dir, relative), mode)
    return [os.path.join(shell_dir, relative) for relative in parts]


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, mode)


def write_gzip(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as raw:
        # No name and no time in the header, so the same text packs to the same bytes.
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as f:
            f.write(text.encode("utf-8"))
    os.chmod(path, 0o644)


def install_icons(icon, icon_name, share):
    """The icon in the hicolor theme: every usual size as PNG, and the SVG itself as scalable."""
    themes = os.path.join(share, "icons", "hicolor")
    is_svg = icon.lower().endswith(".svg")
    for size in ICON_SIZES:
        target = os.path.join(themes, "%dx%d" % (size, size), "apps", icon_name + ".png")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if is_svg:
            run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", target, icon])
        else:
            # Read as PNG and nothing else: the file is the bundle's, and ImageMagick would
            # otherwise pick its reader from the contents.
            run(["convert", "png:" + icon, "-background", "none", "-resize",
                 "%dx%d" % (size, size), "-gravity", "center", "-extent", "%dx%d" % (size, size),
                 "-strip", "PNG32:" + target])
        os.chmod(target, 0o644)
    if is_svg:
        target = os.path.join(themes, "scalable", "apps", icon_name + ".svg")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(icon, target)
        os.chmod(target, 0o644)


# ---- Debian packages --------------------------------------------------------------------------

def shell_version(build_dir):
    out = run([os.path.join(build_dir, "oriole"), "--version"]).strip()
    return debian_version(out.split()[-1], "the shell's version")


def architecture():
    return run(["dpkg", "--print-architecture"]).strip()


def shared_library_depends(elf_files, scratch):
    """The Debian packages the ELF files link against, as a Depends list."""
    if not elf_files:
        return ""
    # dpkg-shlibdeps reads debian/control from where it runs; a minimal one is enough.
    write(os.path.join(scratch, "debian", "control"),
          "Source: oriole-packed\n\nPackage: oriole-packed\nArchitecture: any\n")
    out = run(["dpkg-shlibdeps", "-O", "--warnings=0", *("-e" + f for f in elf_files)],
              cwd=scratch)
    match = re.search(r"^shlibs:Depends=(.*)$", out, re.M)
    return match.group(1).strip() if match else ""


def build_time():
    """When the packages are made: SOURCE_DATE_EPOCH when set, so a rebuild is the same."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    seconds = int(epoch) if epoch.isdigit() else datetime.datetime.now().timestamp()
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)


def copyright_text(subject, holder):
    return "%s\n\nCopyright (C) %d %s\n" % (subject, build_time().year, holder)


def changelog(package, version, maintainer, what):
    stamp = build_time().strftime("%a, %d %b %Y %H:%M:%S +0000")
    return ("%s (%s) unstable; urgency=medium\n\n  * %s\n\n -- %s  %s\n"
            % (package, version, what, maintainer, stamp))


def installed_size(root):
    total = 0
    for directory, subdirs, files in os.walk(root):
        if os.path.relpath(directory, root).split(os.sep)[0] == "DEBIAN":
            continue
        total += 1 + sum((os.lstat(os.path.join(directory, n)).st_size + 1023) // 1024
                         for n in files)
    return total


def control(fields):
    lines = []
    for key, value in fields:
        if not value:
            continue
        # Only the description continues on more lines; a line break elsewhere would make
        # fields of its own.
        if key != "Description" and re.search(r"[\x00-\x1f]", value):
            raise PackError("the %s field %r holds a control character" % (key, value))
        lines.append("%s: %s" % (key, value))
    return "\n".join(lines) + "\n"


def description(synopsis, body):
    """A Description field: the synopsis, then the body's lines indented, blank ones as " ."."""
    lines = [synopsis]
    for paragraph in body:
        if len(lines) > 1:
            lines.append(" .")
        words, line = paragraph.split(), ""
        for word in words:
            if line and len(line) + 1 + len(word) > 78:
                lines.append(" " + line)
                line = word
            else:
                line = (line + " " + word).strip()
        if line:
            lines.append(" " + line)
    return "\n".join(lines)


def write_md5sums(root):
    lines = []
    for directory, subdirs, files in os.walk(root):
        subdirs.sort()
        if os.path.relpath(directory, root).split(os.sep)[0] == "DEBIAN":
            continue
        for name in sorted(files):
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                digest = hashlib.md5(f.read()).hexdigest()
            lines.append("%s  %s\n" % (digest, os.path.relpath(path, root)))
    write(os.path.join(root, "DEBIAN", "md5sums"), "".join(lines))


def build_deb(root, out_dir, name):
    write_md5sums(root)
    os.chmod(root, 0o755)
    for directory, subdirs, files in os.walk(root):
        os.chmod(directory, 0o755)
    target = os.path.join(out_dir, name)
    run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", root, target])
    return target


def shell_package(build_dir, work, out_dir, arch, maintainer):
    version = shell_version(build_dir)
    root = os.path.join(work, "shell")
    shell_dir = os.path.join(root, SHELL_DIR)
    elf = install_shell(build_dir, shell_dir)
    write(os.path.join(root, "usr/share/dbus-1/services", AGENT_HELPER_SERVICE + ".service"),
          "[D-BUS Service]\nName=%s\nExec=/%s/oriole-agent-helper\n"
          % (AGENT_HELPER_SERVICE, SHELL_DIR))
    doc = os.path.join(root, "usr/share/doc", SHELL_PACKAGE)
    write(os.path.join(doc, "copyright"), copyright_text(
        "Oriole, a desktop shell that runs a web application as a desktop application.",
        "the Oriole developers"))
    write_gzip(os.path.join(doc, "changelog.gz"),
               changelog(SHELL_PACKAGE, version, maintainer, "Packaged by ./x package."))
    depends = shared_library_depends(elf, work)
    write(os.path.join(root, "DEBIAN", "control"), control([
        ("Package", SHELL_PACKAGE), ("Version", version), ("Architecture", arch),
        ("Maintainer", maintainer), ("Installed-Size", str(installed_size(root))),
        ("Depends", depends), ("Recommends", "dbus-user-session | dbus-x11"),
        ("Section", "web"), ("Priority", "optional"),
        ("Description", description(
            "desktop shell that runs web applications as desktop applications",
            ["Oriole shows an application's HTML, CSS and script in a GTK window with a "
             "WebKitGTK web view, and gives the application's own pages native powers "
             "through a bridge object.",
             "This package holds the shell shared by every packaged Oriole application."])),
    ]))
    return build_deb(root, out_dir, "%s_%s_%s.deb" % (SHELL_PACKAGE, version, arch)), version


def launcher_script(bundle_from_bin):
    return ("#!/bin/sh\n"
            "# Starts the application with the shared shell; both are found from where this\n"
            "# script is, so the installed tree also runs from another root.\n"
            "here=$(dirname \"$(readlink -f \"$0\")\")\n"
            "exec \"$here/../lib/oriole/oriole\" --bundle \"$here/%s\" \"$@\"\n"
            % bundle_from_bin.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$")
            .replace("`", "\\`"))


def manual_page(app):
    def escape(text):
        return text.replace("\\", "\\e").replace("-", "\\-")
    name = escape(app.package)
    return (".TH %s 1\n.SH NAME\n%s \\- %s\n.SH SYNOPSIS\n.B %s\n[\\fIFILE\\fR...]\n"
            ".SH DESCRIPTION\nStarts %s and hands it the \\fIFILE\\fRs to open. When it "
            "already runs, the files go to the running application.\n"
            % (name.upper(), name, escape(app.name), name, escape(app.name)))


def packaged_entry(app, launcher):
    """The shell's desktop entry, run by the installed launcher and showing the bundle's icon
    from the icon theme (the shell's entry names the icon file in the bundle)."""
    lines = []
    for line in app.entry_text.splitlines():
        if line.startswith("Icon="):
            continue
        if line.startswith("Exec="):
            line = "Exec=%s %%F" % launcher
        lines.append(line)
    if app.icon:
        lines.append("Icon=%s" % app.app_id)
    return "\n".join(lines) + "\n"


def app_package(app, shell_version_text, work, out_dir, arch, maintainer):
    root = os.path.join(work, "app")
    copied = os.path.join(work, "bundle", app.bundle_name)
    copy_bundle(app.bundle, copied)
    # A bundle with native code (plug-ins) is of one architecture and lives under /usr/lib.
    native_code = strip_native_code(copied)
    home = "usr/lib/%s" % app.package if native_code else "usr/share/%s" % app.package
    bundle_target = os.path.join(root, home, app.bundle_name)
    os.makedirs(os.path.dirname(bundle_target))
    os.rename(copied, bundle_target)
    launcher = "/usr/bin/" + app.package
    write(os.path.join(root, launcher.lstrip("/")),
          launcher_script(os.path.relpath("/%s/%s" % (home, app.bundle_name), "/usr/bin")), 0o755)
    write(os.path.join(root, "usr/share/applications", app.app_id + ".desktop"),
          packaged_entry(app, launcher))
    if app.icon:
        install_icons(app.icon, app.app_id, os.path.join(root, "usr/share"))
    write_gzip(os.path.join(root, "usr/share/man/man1", app.package + ".1.gz"), manual_page(app))
    doc = os.path.join(root, "usr/share/doc", app.package)
    own = app.text("NSHumanReadableCopyright")
    write(os.path.join(doc, "copyright"),
          "%s\n\n%s\n" % (app.name, own) if own
          else copyright_text(app.name, "the authors of %s" % app.name))
    write_gzip(os.path.join(doc, "changelog.gz"),
               changelog(app.package, app.version, maintainer, "Packaged by ./x package."))
    depends = ", ".join(d for d in ("%s (>= %s)" % (SHELL_PACKAGE, shell_version_text),
                                    shared_library_depends(elf_files(bundle_target), work)) if d)
    homepage = app.text("homePageURL")
    package_arch = arch if native_code else "all"
    write(os.path.join(root, "DEBIAN", "control"), control([
        ("Package", app.package), ("Version", app.version), ("Architecture", package_arch),
        ("Maintainer", maintainer), ("Installed-Size", str(installed_size(root))),
        ("Depends", depends), ("Section", "misc"), ("Priority", "optional"),
        ("Homepage", homepage if re.fullmatch(r"https?://[!-~]+", homepage) else ""),
        ("Description", description(
            "%s, a desktop application" % app.name,
            ["%s is a web application that the Oriole shell runs as a desktop application "
             "(application id %s)." % (app.name, app.app_id)])),
    ]))
    return build_deb(root, out_dir, "%s_%s_%s.deb" % (app.package, app.version, package_arch))


def pack_deb(app, build_dir, out_dir, maintainer):
    """Both packages, moved into OUTDIR only once both are made."""
    arch = architecture()
    with tempfile.TemporaryDirectory(prefix="oriole-pack-") as work:
        made = os.path.join(work, "made")
        os.makedirs(made)
        shell_deb, version = shell_package(build_dir, work, made, arch, maintainer)
        debs = [shell_deb, app_package(app, version, work, made, arch, maintainer)]
        targets = []
        for deb in debs:
            targets.append(os.path.join(out_dir, os.path.basename(deb)))
            shutil.move(deb, targets[-1])
        return targets


# ---- the portable folder ----------------------------------------------------------------------

def pack_dir(app, build_dir, out_dir):
    target = os.path.join(out_dir, app.bundle_name)
    if os.path.lexists(target):
        raise PackError("%s already exists; remove it or choose another -o" % target)
    staging = tempfile.mkdtemp(prefix=".oriole-pack-", dir=out_dir)
    try:
        bundle = os.path.join(staging, app.bundle_name)
        copy_bundle(app.bundle, bundle)
        strip_native_code(bundle)
        install_shell(build_dir, os.path.join(bundle, "Contents", "bin"))
        os.rename(bundle, target)
    finally:
        shutil.rmtree(staging, ignore_errors=True)
    return [target]


def main(argv):
    parser = argparse.ArgumentParser(prog="./x package",
                                     description="Packs an application bundle for users.")
    parser.add_argument("bundle", metavar="BUNDLE")
    kind = parser.add_mutually_exclusive_group()
    kind.add_argument("--deb", dest="kind", action="store_const", const="deb",
                      help="Debian packages of the shell and the application (the default)")
    kind.add_argument("--dir", dest="kind", action="store_const", const="dir",
                      help="a portable folder: the bundle with the shell inside")
    parser.add_argument("-o", "--output", metavar="OUTDIR", help="where to write (default: "
                        "build/packages)")
    parser.add_argument("--build-dir", required=True, help=argparse.SUPPRESS)
    parser.add_argument("--maintainer", default=None,
                        help="the packages' Maintainer (default: $DEBFULLNAME <$DEBEMAIL>)")
    args = parser.parse_args(argv)
    out_dir = os.path.abspath(args.output or os.path.join(args.build_dir, "packages"))
    maintainer = args.maintainer or (
        "%s <%s>" % (os.environ.get("DEBFULLNAME", "Oriole packager"), os.environ["DEBEMAIL"])
        if os.environ.get("DEBEMAIL") else DEFAULT_MAINTAINER)
    try:
        if not os.path.isdir(args.bundle):
            raise PackError("%s: no such bundle folder" % args.bundle)
        app = App(args.bundle, args.build_dir)
        os.makedirs(out_dir, exist_ok=True)
        made = (pack_dir(app, args.build_dir, out_dir) if args.kind == "dir"
                else pack_deb(app, args.build_dir, out_dir, maintainer))
    except PackError as error:
        print("package: %s" % error, file=sys.stderr)
        return 1
    for path in made:
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
