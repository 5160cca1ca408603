"""Writes survive the shell being killed: a page converts two images in turn onto one target,
and saves two property lists and two user-defaults values in turn, while the shell is killed
with SIGKILL at random moments; each file always holds one whole version, the old or the new,
never a part of one.

Run alone for a longer run: python3 test_image_write_kills.py --kills 1000 [--seed N]."""

import argparse
import json
import plistlib
import os
import random
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from harness import ShellTestCase

PAGE = ("<!doctype html><html><body><script>"
        "window.done = 0; function cb(a) { window.last = a; }"
        "function convert(source, target) { oriole.binaryFileWriter.imageFileConvertToOthers("
        "  JSON.stringify({orgFilePath: source, filePath: target, imageType: 'png',"
        "                  callback: 'cb'})); }"
        "const rows = (tag) => ({tag, rows: Array.from({length: 400}, (_, i) => tag + i)});"
        "function churn(a, b, target, plist) { let i = 0;"
        "  const step = () => { const odd = i++ % 2; convert(odd ? b : a, target);"
        "    const value = rows(odd ? 'new' : 'old');"
        "    oriole.window.saveAppInfoToLocal(JSON.stringify({filePath: plist, appInfo: value}));"
        "    oriole.window.setInfoToUserDefaults(JSON.stringify({key: 'rows', value}));"
        "    done = i; setTimeout(step, 0); };"
        "  step(); }"
        "</script></body></html>")
KILLS_IN_TEST = 8


def make_sources(folder):
    """Two different noise images large enough that encoding one takes a while."""
    paths = []
    for seed in (1, 2):
        path = os.path.join(folder, "source-%d.png" % seed)
        subprocess.run(["convert", "-seed", str(seed), "-size", "1000x1000", "xc:",
                        "+noise", "Random", path], check=True)
        paths.append(path)
    return paths


def kill_rounds(display, root, kills, seed=None, report=None):
    """Runs `kills` rounds; answers (rounds, corrupt rounds, rounds that left temporaries,
    rounds after which both settings files were there to check)."""
    rng = random.Random(seed)
    work = tempfile.mkdtemp(dir=root)
    bundle = harness.Bundle(tempfile.mkdtemp(dir=work), page=PAGE)
    source_a, source_b = make_sources(work)
    target = os.path.join(work, "out", "target.png")
    expected = []

    # What each source gives when written whole.
    shell = harness.Shell(display, work, bundle.path)
    try:
        shell.wait_page(timeout=60)
        for index, source in enumerate((source_a, source_b)):
            out = os.path.join(work, "expected-%d.png" % index)
            shell.eval("convert(%s, %s), 0" % (json.dumps(source), json.dumps(out)))
            with open(out, "rb") as f:
                expected.append(f.read())
    finally:
        shell.stop()
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        f.write(expected[0])

    plist = os.path.join(work, "kept.plist")
    versions = [{"tag": tag, "rows": [tag + str(i) for i in range(400)]} for tag in ("old", "new")]
    corrupt = leftovers = settings_seen = 0
    for round_number in range(kills):
        shell = harness.Shell(display, work, bundle.path)
        try:
            shell.wait_page(timeout=60)
            shell.eval("churn(%s), 0" % ", ".join(
                json.dumps(p) for p in (source_a, source_b, target, plist)))
            time.sleep(rng.uniform(0.05, 1.0))
            shell.proc.kill()
            shell.proc.wait(timeout=30)
        finally:
            shell.stop()
        faults = []
        with open(target, "rb") as f:
            content = f.read()
        if content not in expected:
            faults.append("the target holds %d bytes of neither image" % len(content))
        if os.path.exists(plist):
            try:
                with open(plist, "rb") as f:
                    if plistlib.load(f) not in versions:
                        faults.append("the property list holds neither version")
            except Exception as e:  # noqa: BLE001 - any failure to read is corruption
                faults.append("the property list does not read: %s" % e)
        defaults = os.path.join(shell.env["XDG_CONFIG_HOME"], "org.oriole.E2E", "defaults.json")
        try:
            with open(defaults) as f:
                stored = json.load(f)
            if "rows" in stored and stored["rows"] not in versions:
                faults.append("the user defaults hold neither version")
            settings_seen += "rows" in stored and os.path.exists(plist)
        except FileNotFoundError:
            pass
        except ValueError as e:
            faults.append("the user defaults do not read: %s" % e)
        if faults:
            corrupt += 1
            if report:
                report("round %d: %s" % (round_number, "; ".join(faults)))
        others = [n for n in os.listdir(os.path.dirname(target)) if n != "target.png"]
        if others:
            leftovers += 1
            for name in others:
                os.remove(os.path.join(os.path.dirname(target), name))
    return kills, corrupt, leftovers, settings_seen


class WriteKills(ShellTestCase):
    def test_a_killed_shell_leaves_the_old_or_the_new_version_of_each_file(self):
        rounds, corrupt, _, _ = kill_rounds(self.display, self.root, KILLS_IN_TEST)
        self.assertEqual(corrupt, 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kills", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    display = harness.Display()
    root = tempfile.mkdtemp(prefix="oriole-kills-")
    started = time.monotonic()
    try:
        rounds, corrupt, leftovers, seen = kill_rounds(display, root, args.kills, args.seed,
                                                 report=lambda line: print(line, flush=True))
    finally:
        display.close()
        subprocess.run(["rm", "-rf", root], check=False)
    print("write kills: %d SIGKILLs, %d left a corrupt file, %d left a temporary image "
          "beside the target, settings files checked after %d (%.0f s)" % (
              rounds, corrupt, leftovers, seen, time.monotonic() - started))
    sys.exit(1 if corrupt else 0)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1].startswith("--"):
        main()
    else:
        unittest.main()
