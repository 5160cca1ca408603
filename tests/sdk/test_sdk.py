"""The SDK: the committed typings, promise module and reference are what the class tables
generate, and the typings hold a page that uses the whole root and refuse a wrong option."""

import filecmp
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
ORIOLE_BIN = os.environ.get("ORIOLE_BIN") or os.path.join(ROOT, "build", "oriole")
TSC = os.environ.get("ORIOLE_TSC") or os.path.join(
    ROOT, "build-tools", "typescript", "node_modules", ".bin", "tsc")


def generated_files(out):
    found = []
    for base, _, names in os.walk(out):
        found += [os.path.relpath(os.path.join(base, n), out) for n in names]
    return sorted(found)


class Generated(unittest.TestCase):
    def test_committed_copies_match_the_class_tables(self):
        with tempfile.TemporaryDirectory() as out:
            api = os.path.join(out, "api.json")
            with open(api, "w") as f:
                subprocess.run([ORIOLE_BIN, "--describe-api"], stdout=f, check=True, timeout=60)
            subprocess.run([sys.executable, os.path.join(ROOT, "sdk", "generate.py"), api,
                            os.path.join(out, "tree")], check=True, timeout=60)
            fresh = generated_files(os.path.join(out, "tree"))
            committed = ["docs/api/" + n for n in os.listdir(os.path.join(ROOT, "docs", "api"))]
            committed += ["sdk/" + n for n in ("oriole.d.ts", "oriole-async.js", "oriole-async.d.ts")]
            self.assertEqual(sorted(committed), fresh, "run ./x sdk: the set of files differs")
            stale = [r for r in fresh if not filecmp.cmp(
                os.path.join(out, "tree", r), os.path.join(ROOT, r), shallow=False)]
            self.assertEqual([], stale, "run ./x sdk: these differ from the class tables")


    def test_every_operation_says_what_it_does_and_what_it_answers(self):
        described = json.loads(subprocess.run([ORIOLE_BIN, "--describe-api"], check=True,
                                              capture_output=True, text=True).stdout)
        silent, untyped = [], []
        for cls in described["classes"]:
            for op in cls["operations"]:
                name = "%s.%s" % (cls["name"], op["script"])
                if not op["summary"]:
                    silent.append(name)
                if op["returns"] in ("unknown", "object"):
                    untyped.append(name)
                if any(o["type"] == "callback" for o in op["options"]) and "answer" not in op:
                    untyped.append(name + " (its answer)")
        self.assertEqual([], silent, "operations without a summary")
        self.assertEqual([], untyped, "results or answers without a type")


class Typings(unittest.TestCase):
    def tsc(self, *args):
        self.assertTrue(os.access(TSC, os.X_OK), "no TypeScript compiler at %s (./x test installs it)" % TSC)
        return subprocess.run([TSC, *args], cwd=HERE, capture_output=True, text=True, timeout=180)

    def test_a_page_using_every_member_type_checks_strictly(self):
        result = self.tsc("-p", "tsconfig.json")
        self.assertEqual(0, result.returncode, result.stdout + result.stderr)

    def test_a_number_where_an_option_wants_text_is_refused(self):
        result = self.tsc("--strict", "--noEmit", "--module", "es2022", "--moduleResolution",
                          "bundler", "--target", "es2022", "--lib", "es2022,dom",
                          "bad-option-type.ts")
        self.assertNotEqual(0, result.returncode, "tsc accepted a number for a text option")
        self.assertIn("TS2322", result.stdout)
        self.assertIn("bad-option-type.ts(5", result.stdout)

    def test_a_new_app_type_checks_as_it_comes(self):
        with tempfile.TemporaryDirectory() as out:
            made = subprocess.run([sys.executable, os.path.join(ROOT, "sdk", "new_app.py"),
                                   "Checked", out], capture_output=True, text=True, check=True)
            result = self.tsc("-p", os.path.join(made.stdout.strip(), "jsconfig.json"))
            self.assertEqual(0, result.returncode, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
