"""Image writes survive the shell being killed: a page converts two images in turn onto one
target while the shell is killed with SIGKILL at random moments; the target always holds one
whole image, the old or the new, never a part of one.

Run alone for a longer run: python3 test_image_write_kills.py --kills 1000 [--seed N]."""

import argparse
import json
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
        "function churn(a, b, target) { let i = 0;"
        "  const step = () => { convert(i++ % 2 ? b : a, target); done = i; setTimeout(step, 0); };"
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
    """Runs `kills` rounds; answers (rounds, corrupt rounds, rounds that left temporaries)."""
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

    corrupt = leftovers = 0
    for round_number in range(kills):
        shell = harness.Shell(display, work, bundle.path)
        try:
            shell.wait_page(timeout=60)
            shell.eval("churn(%s, %s, %s), 0" % (json.dumps(source_a), json.dumps(source_b),
                                                json.dumps(target)))
            time.sleep(rng.uniform(0.05, 1.5))
            shell.proc.kill()
            shell.proc.wait(timeout=30)
        finally:
            shell.stop()
        with open(target, "rb") as f:
            content = f.read()
        if content not in expected:
            corrupt += 1
            if report:
                report("round %d: the target holds %d bytes of neither image" % (
                    round_number, len(content)))
        others = [n for n in os.listdir(os.path.dirname(target)) if n != "target.png"]
        if others:
            leftovers += 1
            for name in others:
                os.remove(os.path.join(os.path.dirname(target), name))
    return kills, corrupt, leftovers


class ImageWriteKills(ShellTestCase):
    def test_a_killed_shell_leaves_the_old_or_the_new_image(self):
        rounds, corrupt, _ = kill_rounds(self.display, self.root, KILLS_IN_TEST)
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
        rounds, corrupt, leftovers = kill_rounds(display, root, args.kills, args.seed,
                                                 report=lambda line: print(line, flush=True))
    finally:
        display.close()
        subprocess.run(["rm", "-rf", root], check=False)
    print("image write kills: %d SIGKILLs, %d left a corrupt target, %d left a temporary "
          "file beside it (%.0f s)" % (rounds, corrupt, leftovers, time.monotonic() - started))
    sys.exit(1 if corrupt else 0)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1].startswith("--"):
        main()
    else:
        unittest.main()
