"""The app scheme: the bundle's public folder served to the shell's own web view at
app://<bundle id>/, with a stable origin, the server's path rules, ranges and the bridge."""

import io
import json
import os
import re
import struct
import unittest
import wave

from harness import DEFAULT_INFO, ShellTestCase, wait_for
from test_trust import ForeignServer

ORIGIN = "app://org.oriole.e2e"


def tone_wav(seconds=0.5, rate=8000):
    """A small mono 16-bit WAV: a square wave, so every byte after the header is known."""
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", 8000 if (i // 20) % 2 else -8000)
                               for i in range(int(seconds * rate))))
    return out.getvalue()


PAGE = "<!doctype html><title>scheme</title><script type=module src=main.js></script>"

MAIN = """
import { twice } from "./lib/util.js";
const results = { imported: twice(21), origin: location.origin, secure: isSecureContext };
window.results = results;
const status = (path, init) => fetch(path, init).then(r => r.status, e => "failed " + e);
fetch("data.json").then(r => r.json().then(j => { results.json = [r.status, j.name]; }));
status("missing.json").then(s => { results.missing = s; });
status("data.json", { method: "POST", body: "x" }).then(s => { results.post = s; });
fetch("big.bin").then(async r => {
    const whole = new Uint8Array(await r.arrayBuffer());
    const tail = await fetch("big.bin", { headers: { Range: "bytes=-4" } });
    results.big = [r.status, whole.length, Array.from(whole.slice(-4)), tail.status,
                   tail.headers.get("Content-Range"),
                   Array.from(new Uint8Array(await tail.arrayBuffer()))];
});
fetch("data.json", { method: "HEAD" }).then(async r => {
    results.head = [r.status, r.headers.get("Content-Length"), (await r.text()).length];
});
const worker = (name, url, options) => {
    const w = new Worker(url, options);
    w.onmessage = e => { results[name] = e.data; };
    w.onerror = e => { results[name] = "error " + (e.message || ""); };
};
worker("moduleWorker", "workers/module-worker.js", { type: "module" });
worker("classicWorker", "workers/classic-worker.js");
fetch("media/tone.wav", { headers: { Range: "bytes=44-51" } }).then(async r => {
    results.range = [r.status, r.headers.get("Content-Range"),
                     Array.from(new Uint8Array(await r.arrayBuffer()))];
});
status("media/tone.wav", { headers: { Range: "bytes=999999-" } }).then(s => { results.pastEnd = s; });
// The engine's media player loads only http(s), blob and file URLs: media of the bundle plays
// from a blob of its bytes. (Under Xvfb, without a sound device, a blob's playback gets as far
// as "canplay".)
fetch("media/tone.wav").then(r => {
    results.wavType = r.headers.get("Content-Type");
    return r.blob();
}).then(blob => {
    const audio = new Audio(URL.createObjectURL(blob));
    audio.oncanplay = () => { results.audio = "canplay " + audio.duration; };
    audio.onerror = () => { results.audio = "error " + (audio.error && audio.error.code); };
    audio.load();
});
"""

FILES = {
    "lib/util.js": "export const twice = n => n * 2;\n",
    "data.json": json.dumps({"name": "scheme"}),
    "workers/module-worker.js":
        'import { twice } from "../lib/util.js";\npostMessage("module " + twice(2));\n',
    "workers/classic-worker.js":
        'importScripts("helper.js");\npostMessage("classic " + helper());\n',
    "workers/helper.js": "function helper() { return 3; }\n",
    "main.js": MAIN,
}


class AppScheme(ShellTestCase):
    def scheme_bundle(self, app_ex=None, info=None, files=None):
        config = {"AppExInfo": dict({"enableAppScheme": True}, **(app_ex or {}))}
        bundle = self.make_bundle(info=info, config=config, page=PAGE, files={
            "Contents/Resources/public/" + name: text
            for name, text in dict(FILES, **(files or {})).items()})
        os.makedirs(os.path.join(bundle.public, "media"), exist_ok=True)
        with open(os.path.join(bundle.public, "media", "tone.wav"), "wb") as f:
            f.write(tone_wav())
        with open(os.path.join(bundle.public, "big.bin"), "wb") as f:
            f.write(os.urandom(3 * 1024 * 1024 + 5))
        return bundle

    def test_the_page_its_modules_workers_fetches_and_media(self):
        bundle = self.scheme_bundle()
        shell = self.start_loaded(bundle)
        shell.wait_log(r"\[0x0004\] app scheme")
        self.assertEqual(shell.state()["url"], ORIGIN + "/index.html")
        keys = ["audio", "big", "classicWorker", "head", "imported", "json", "missing", "moduleWorker", "origin",
                "pastEnd", "post", "range", "secure", "wavType"]
        wait_for(shell, "window.results && Object.keys(results).sort()", keys)
        results = shell.eval("results")
        wav = tone_wav()
        with open(os.path.join(bundle.public, "big.bin"), "rb") as f:
            big = f.read()
        self.assertEqual(results, dict(results, **{
            "imported": 42, "origin": ORIGIN, "head": [200, str(len(FILES["data.json"])), 0], "secure": True, "json": [200, "scheme"],
            "missing": 404, "moduleWorker": "module 4", "classicWorker": "classic 3",
            "range": [206, "bytes 44-51/%d" % len(wav), list(wav[44:52])], "pastEnd": 416,
            "audio": "canplay 0.5", "wavType": "audio/x-wav", "post": 405,
            # Read in many chunks off the main thread, to its last byte.
            "big": [200, len(big), list(big[-4:]), 206,
                    "bytes %d-%d/%d" % (len(big) - 4, len(big) - 1, len(big)), list(big[-4:])]}))
        self.assertEqual(shell.eval("typeof oriole + ' ' + typeof KLXLabJs"), "object object")

    def test_traversal_and_links_out_of_the_root_are_refused(self):
        outside = os.path.join(self.root, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "secret.txt"), "w") as f:
            f.write("secret")
        bundle = self.scheme_bundle(files={"sub/inner.txt": "inner"})
        bundle.write("Contents/Resources/secret.txt", "secret")
        os.symlink(outside, os.path.join(bundle.public, "escape"))
        os.symlink(os.path.join(outside, "secret.txt"), os.path.join(bundle.public, "s.txt"))
        os.symlink(os.path.join(bundle.public, "data.json"), os.path.join(bundle.public, "in.json"))
        shell = self.start_loaded(bundle)
        cases = {
            "/data.json": 200,
            "/in.json": 200,  # a link that stays inside the root
            "/sub/": 404,  # no index, no listing
            "/sub/..%2finner.txt": 404,
            "/sub/%2e%2e%2f..%2fsecret.txt": 404,
            "/..%2fsecret.txt": 404,
            "/%2e%2e/secret.txt": 404,
            "/../secret.txt": 404,
            "/escape/secret.txt": 404,
            "/s.txt": 404,
            "/data.json%00": 404,
        }
        shell.eval("window.statuses = {}, Promise.all(%s.map(p => fetch('%s' + p).then("
                   "r => r.text().then(t => { statuses[p] = [r.status, t.includes('secret')]; }),"
                   " e => { statuses[p] = ['failed', false]; }))), 1"
                   % (json.dumps(list(cases)), ORIGIN))
        wait_for(shell, "Object.keys(statuses).length", len(cases))
        statuses = shell.eval("statuses")
        for path, expected in cases.items():
            with self.subTest(path=path):
                self.assertEqual(statuses[path], [expected, False])

    def test_stored_data_survives_a_restart(self):
        bundle = self.scheme_bundle()
        shell = self.start_loaded(bundle)
        shell.eval("localStorage.setItem('kept', 'yes'), 1")
        shell.eval("(indexedDB.open('db', 1).onsuccess = () => window.made = true), 1")
        wait_for(shell, "window.made === true", True)
        shell.stop()
        shell = self.start_loaded(bundle)
        self.assertEqual(shell.eval("location.origin"), ORIGIN)
        self.assertEqual(shell.eval("localStorage.getItem('kept')"), "yes")
        shell.eval("indexedDB.databases().then(l => window.names = l.map(d => d.name)), 1")
        wait_for(shell, "window.names", ["db"])

    def test_a_foreign_frame_gets_no_bridge(self):
        foreign = ForeignServer()
        self.addCleanup(foreign.close)
        page = ("<!doctype html><title>frames</title>"
                "<iframe id=foreign src='%s'></iframe><iframe id=same src='data.json'></iframe>"
                % foreign.url)
        shell = self.start_loaded(self.scheme_bundle(files={"index.html": page}))
        shell.wait_log(r"foreign-frame child oriole=undefined KLXLabJs=undefined")
        wait_for(shell, "document.getElementById('same').contentDocument.readyState", "complete")
        self.assertEqual(shell.eval("typeof document.getElementById('same').contentWindow"
                                    ".oriole"), "object")

    def test_a_link_to_a_new_window_opens_a_shell_window(self):
        page = "<a id=pop href='popup.html' target=_blank>pop</a>"
        popup = "<script>console.log('popup ' + location.href + ' ' + typeof oriole)</script>"
        shell = self.start_loaded(self.scheme_bundle(files={"index.html": page,
                                                            "popup.html": popup}))
        shell.eval("document.getElementById('pop').click(), 1")
        shell.wait_log(r"JavaScript console: .*popup %s/popup\.html object$" % re.escape(ORIGIN))

    def test_start_page_and_custom_public_folder_resolve_against_the_scheme(self):
        custom = os.path.join(self.root, "custom")
        os.makedirs(os.path.join(custom, "app"))
        with open(os.path.join(custom, "app", "main.html"), "w") as f:
            f.write("<title>custom</title>custom %%ALPHABET%%")
        shell = self.start_loaded(self.scheme_bundle({
            "enableSpecPublic": True, "userSpecPublic": custom, "startPage": "app/main.html?x=1",
            "enableHttpServer": True}))
        self.assertEqual(shell.state()["url"], ORIGIN + "/app/main.html?x=1")
        shell.wait_log(r"enableAppScheme: the embedded server is not started")
        self.assertEqual(shell.state()["serverCookie"], "")
        # No dynamic start page in this mode: the file is served as it is.
        self.assertEqual(shell.eval("document.body.textContent"), "custom %%ALPHABET%%")

    def test_an_identifier_that_is_no_host_is_refused_and_the_page_comes_from_disk(self):
        info = dict(DEFAULT_INFO, CFBundleIdentifier="My App")
        shell = self.start_loaded(self.scheme_bundle(info=info))
        shell.wait_log(r'enableAppScheme: the bundle identifier "My App" cannot be the host')
        shell.wait_log(r"\[0x0003\] 不使用HttpServer")
        self.assertTrue(shell.state()["url"].startswith("file://"))

    def test_upper_case_identifier_is_lower_cased(self):
        info = dict(DEFAULT_INFO, CFBundleIdentifier="Org.Oriole.E2E")
        shell = self.start_loaded(self.scheme_bundle(info=info))
        self.assertEqual(shell.eval("location.origin"), ORIGIN)
        wait_for(shell, "window.results && results.json", [200, "scheme"])


if __name__ == "__main__":
    unittest.main()
