"""oriole.iap in the real shell: local purchases counted in the user defaults and kept across
a restart; helper mode (ORIOLE_IAP_HELPER=1) with the test helper that simulates a store,
whose events reach the page from the helper's own threads; and purchases while the shell is
killed with SIGKILL, which never leave the quantity table unreadable or counting backwards.

Run alone for a longer kill run: python3 test_iap.py --kills 1000 [--seed N]."""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

import harness
from harness import ShellTestCase, wait_for

PLUGINS = os.environ.get("ORIOLE_PLUGINS_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "plugins")

PAGE = ("<!doctype html><html><body><script>"
        "window.events = []; window.answers = [];"
        "function onIAP(e) { events.push(e); } function cb(a) { answers.push(a); }"
        "function churn() { const step = () => {"
        "  oriole.iap.buyProduct(JSON.stringify({identifier: 'p1'})); setTimeout(step, 0); };"
        "  step(); }"
        "</script></body></html>")
KILLS_IN_TEST = 8


def defaults_path(shell):
    return os.path.join(shell.env["XDG_CONFIG_HOME"], "org.oriole.E2E", "defaults.json")


class Purchases(ShellTestCase):
    def call(self, shell, op, *arguments):
        text = ", ".join(json.dumps(a) for a in arguments)
        return shell.eval("(() => { const r = oriole.iap.%s(%s);"
                          " return r === undefined ? 'undefined' : r; })()" % (op, text))

    def test_local_purchases_are_counted_and_survive_a_restart(self):
        bundle = self.make_bundle(page=PAGE)
        shell = self.start_loaded(bundle, extra_env={"ORIOLE_IAP_HELPER": "0"})
        self.call(shell, "regeditIAPCallbackJs", "onIAP")
        self.call(shell, "buyProduct", json.dumps({"identifier": "p1"}))
        self.call(shell, "buyProduct", json.dumps({"identifier": "p1"}))
        events = shell.eval("events")
        self.assertEqual([e["notifyType"] for e in events],
                         ["ProductPurchased", "ProductCompletePurchased"] * 2)
        self.assertEqual([e["info"]["quantity"] for e in events[::2]], [1, 2])
        self.assertEqual(self.call(shell, "sub1Useable", "p0"), 0)
        self.assertEqual(self.call(shell, "canMakePayments"), True)
        self.assertTrue(self.call(shell, "showUseHelper").startswith("Step1.regeditIAPCallbackJs"))
        shell.stop()  # SIGKILL: what was stored must already be on disk
        with open(defaults_path(shell)) as f:
            self.assertEqual(json.load(f)["KXSDK_SE_SANBOX_IAP"], {"p0": 0, "p1": 2})

        shell = self.start_loaded(bundle, extra_env={"ORIOLE_IAP_HELPER": "0"})
        self.assertEqual(self.call(shell, "getUseableProductCount", "p1"), 2)
        self.call(shell, "regeditIAPCallbackJs", "onIAP")
        self.call(shell, "restoreIAP")
        self.assertEqual(shell.eval("events"), [{
            "notifyType": "ProductsPaymentQueueRestoreCompleted",
            "info": [{"productIdentifier": "p1", "quantity": 2}]}])

    def test_helper_mode_uses_the_helper_and_its_events_reach_the_page(self):
        bundle = self.make_bundle(page=PAGE)
        shutil.copytree(os.path.join(PLUGINS, "IAPStore.bundle"),
                        os.path.join(bundle.path, "Contents", "PlugIns", "IAPStore.bundle"))
        shell = self.start_loaded(bundle, extra_env={"ORIOLE_IAP_HELPER": "1"})
        plugins = shell.eval("oriole.path.appPluginDirPath()")
        self.call(shell, "regeditIAPCallbackJs", "onIAP")
        self.call(shell, "regeditIAPCore",
                  json.dumps({"path": plugins + "/Missing.bundle", "callback": "cb"}))
        self.call(shell, "regeditIAPCore",
                  json.dumps({"path": plugins + "/IAPStore.bundle", "callback": "cb"}))
        self.assertEqual(shell.eval("answers"), [
            {"success": False, "error": "can't find this bundle!"}, {"success": True}])
        self.assertEqual(self.call(shell, "canMakePayments"), True)
        self.assertEqual(self.call(shell, "getPrice", "p1"), "$1.99")
        self.call(shell, "buyProduct",
                  json.dumps({"identifier": "p1", "quantity": 3, "callback": "cb"}))
        wait_for(shell, "events.length", 1)
        self.assertEqual(shell.eval("[events, answers[2]]"), [
            [{"notifyType": "ProductPurchased",
              "info": json.dumps({"productIdentifier": "p1", "quantity": 3},
                                 separators=(",", ":"))}],
            {"success": True, "type": "buyProduct"}])
        self.assertEqual(self.call(shell, "getUseableProductCount", "p1"), 3)
        # The local table is left alone in helper mode.
        if os.path.exists(defaults_path(shell)):
            with open(defaults_path(shell)) as f:
                self.assertNotIn("KXSDK_SE_SANBOX_IAP", json.load(f))

    def test_killed_purchases_never_corrupt_the_table(self):
        rounds, faults = kill_rounds(self.display, self.root, KILLS_IN_TEST)
        self.assertEqual(faults, [])


def kill_rounds(display, root, kills, seed=None, report=None):
    """Kills the shell `kills` times while the page buys in a loop; answers (rounds, faults)."""
    rng = random.Random(seed)
    work = tempfile.mkdtemp(dir=root)
    bundle = harness.Bundle(tempfile.mkdtemp(dir=work), page=PAGE)
    faults = []
    last = 0
    for round_number in range(kills):
        shell = harness.Shell(display, work, bundle.path, {"ORIOLE_IAP_HELPER": "0"})
        try:
            shell.wait_page(timeout=60)
            seen = shell.eval("oriole.iap.getUseableProductCount('p1')")
            if seen != last:
                faults.append("round %d: the shell reads %r, the file held %r" % (
                    round_number, seen, last))
            shell.eval("churn(), 0")
            time.sleep(rng.uniform(0.05, 0.6))
            shell.proc.kill()
            shell.proc.wait(timeout=30)
        finally:
            shell.stop()
        try:
            with open(defaults_path(shell)) as f:
                table = json.load(f).get("KXSDK_SE_SANBOX_IAP", {})
            count = table.get("p1", 0)
            if not isinstance(count, int) or count < last:
                faults.append("round %d: the count went from %r to %r" % (round_number, last, count))
            else:
                last = count
        except FileNotFoundError:
            if last:
                faults.append("round %d: the defaults file is gone" % round_number)
        except ValueError as e:
            faults.append("round %d: the defaults do not read: %s" % (round_number, e))
        if report and faults:
            report(faults[-1])
    return kills, faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kills", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    display = harness.Display()
    root = tempfile.mkdtemp(prefix="oriole-iap-kills-")
    started = time.monotonic()
    try:
        rounds, faults = kill_rounds(display, root, args.kills, args.seed,
                                     report=lambda line: print(line, flush=True))
    finally:
        display.close()
        subprocess.run(["rm", "-rf", root], check=False)
    print("purchase kills: %d SIGKILLs, %d faults (%.0f s)" % (
        rounds, len(faults), time.monotonic() - started))
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
