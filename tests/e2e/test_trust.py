"""Who reaches the app's powers: only the shell's own web views get the embedded server's
answers, and only the app's own documents get the bridge."""

import http.server
import json
import os
import pwd
import socket
import subprocess
import sys
import threading
import unittest

from harness import ShellTestCase, wait_for
from test_server import request

FOREIGN_PAGE = ("<!doctype html><title>foreign</title><script>"
                "console.log('foreign-frame ' + (window === top ? 'top' : 'child') + ' oriole=' + "
                "typeof window.oriole + ' KLXLabJs=' + typeof window.KLXLabJs)</script>")


class ForeignServer:
    """Another site on loopback: answers FOREIGN_PAGE for every path."""

    def __init__(self):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = FOREIGN_PAGE.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.url = "http://127.0.0.1:%d/x.html" % self.port
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


def listen(family, address, port):
    s = socket.socket(family)
    # The shell's last connections may still wait out TIME_WAIT on the port.
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if family == socket.AF_INET6:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    s.bind((address, port))
    s.listen(4)
    return s


class ServerTrust(ShellTestCase):
    def serve(self, bundle, **kwargs):
        shell = self.start_loaded(bundle, **kwargs)
        url = shell.state()["url"]
        if not url.startswith("http://localhost:"):
            return shell, None
        return shell, int(url.split(":")[2].split("/")[0])

    def served_bundle(self, app_ex=None, page=None):
        config = {"AppExInfo": dict({"enableHttpServer": True}, **(app_ex or {}))}
        return self.make_bundle(config=config, page=page or "<title>t</title>[%%ALPHABET%%]")

    @unittest.skipUnless(ipv6_loopback(), "no IPv6 loopback on this machine")
    def test_a_port_held_by_someone_else_on_either_loopback_is_never_used(self):
        # serverPort taken on [::1] only: a start failure, the page from disk.
        squatter = listen(socket.AF_INET6, "::1", 0)
        port = squatter.getsockname()[1]
        answers = os.path.join(self.root, "answers.json")
        with open(answers, "w") as f:
            json.dump([{"button": "Ok"}], f)
        try:
            shell, served = self.serve(self.served_bundle({"serverPort": port}),
                                       extra_env={"ORIOLE_TEST_DIALOGS": answers})
            shell.wait_log(r'"message":"Error starting Web Server: \[::1\]:%d: .*"'
                           r',"title":"Run Error"' % port)
            self.assertIsNone(served)
            self.assertTrue(shell.state()["url"].startswith("file://"))
            self.assertEqual(shell.eval("typeof oriole"), "object")
            shell.stop()
        finally:
            squatter.close()

        # Without serverPort: the port of the last start, now taken on [::1], is not used; a
        # port free on both is, and the log says the origin changed.
        bundle = self.served_bundle()
        shell, first = self.serve(bundle)
        shell.stop()
        squatter = listen(socket.AF_INET6, "::1", first)
        try:
            shell, second = self.serve(bundle)
            self.assertNotIn(second, (None, first))
            shell.wait_log(r"port %d of the last start is not free .*serving on port %d: the "
                           r"page's origin changed" % (first, second))
            self.assertEqual(shell.eval("document.title"), "t")
            self.assertEqual(shell.eval("typeof oriole"), "object")
        finally:
            squatter.close()

    def test_stored_page_data_survives_restarts(self):
        bundle = self.served_bundle()
        shell, first = self.serve(bundle)
        shell.eval("localStorage.setItem('kept', 'yes'), 1")
        shell.eval("(indexedDB.open('db', 1).onsuccess = () => window.made = true), 1")
        wait_for(shell, "window.made === true", True)
        shell.stop()
        for _ in range(2):
            shell, port = self.serve(bundle)
            self.assertEqual(port, first)
            self.assertEqual(shell.eval("localStorage.getItem('kept')"), "yes")
            shell.eval("indexedDB.databases().then(l => window.names = l.map(d => d.name)), 1")
            wait_for(shell, "window.names", ["db"])
            self.assertEqual(shell.eval("typeof oriole"), "object")
            shell.stop()

    def test_only_the_shells_own_web_views_get_answers(self):
        secret = "private contents"
        bundle = self.served_bundle(page="<title>t</title>%%COMPUTER_NAME%% %%TIME%%")
        bundle.write("Contents/Resources/public/private.txt", secret)
        os.chmod(os.path.join(bundle.public, "private.txt"), 0o600)
        shell, port = self.serve(bundle)
        cookie = shell.state()["serverCookie"]
        self.assertRegex(cookie, r"^oriole_access=[0-9a-f]{64}$")
        # The page itself loads, and fetches its own files.
        shell.eval("fetch('/private.txt').then(r => r.text()).then(t => window.got = t), 1")
        wait_for(shell, "window.got", secret)
        self.assertEqual(request(port, "/private.txt", headers={"Cookie": cookie})[2],
                         secret.encode())
        # Everybody else gets 403 and nothing else, for every path and method.
        for path, method, headers in [
            ("/index.html", "GET", {}),
            ("/", "GET", {}),
            ("/private.txt", "GET", {}),
            ("/private.txt", "HEAD", {}),
            ("/missing", "GET", {}),
            ("/index.html", "POST", {}),
            ("/unittest.html", "GET", {}),
            ("/private.txt", "GET", {"Cookie": "oriole_access=" + "0" * 64}),
            ("/private.txt", "GET", {"Cookie": cookie[:-1]}),
        ]:
            with self.subTest(path=path, method=method, headers=headers):
                status, _, body = request(port, path, method=method, headers=headers)
                self.assertEqual((status, body), (403, b""))

        # Another local account, as it would try it.
        if os.geteuid() != 0:
            self.skipTest("another account's request needs root to run as nobody")
        try:
            pwd.getpwnam("nobody")
        except KeyError:
            self.skipTest("no account named nobody")
        probe = ("import http.client,os,sys\n"
                 "c=http.client.HTTPConnection('localhost', %d, timeout=10)\n"
                 "c.request('GET', sys.argv[1])\n"
                 "r=c.getresponse(); print(os.geteuid(), r.status, len(r.read()))\n" % port)
        python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        for path in ("/index.html", "/private.txt"):
            done = subprocess.run(
                ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                 python, "-c", probe, path],
                capture_output=True, text=True, timeout=30, cwd="/")
            self.assertEqual(done.stdout.strip(), "%d 403 0" % pwd.getpwnam("nobody").pw_uid,
                             done.stderr)


class BridgeTrust(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.foreign = ForeignServer()
        self.addCleanup(self.foreign.close)

    def app_with_frames(self, app_ex=None):
        page = ("<!doctype html><title>app</title><body>"
                "<iframe id=foreign src='%s'></iframe>"
                "<iframe id=same src='same.html'></iframe>"
                "<iframe id=srcdoc srcdoc='<p>inline</p>'></iframe>"
                "<iframe id=data src='data:text/html,<script>console.log(\"data-frame oriole=\" "
                "+ typeof window.oriole)</script>'></iframe>"
                "<a id=away href='%s'>away</a>"
                "<script>const b = document.createElement('iframe'); b.id = 'blank';"
                "document.body.appendChild(b);</script></body>"
                % (self.foreign.url, self.foreign.url))
        config = {"AppExInfo": app_ex} if app_ex else None
        bundle = self.make_bundle(config=config, page=page, files={
            "Contents/Resources/public/same.html": "<title>same</title>same"})
        return self.start_loaded(bundle)

    def frame_bridge(self, shell, frame_id):
        return shell.eval("(() => { const w = document.getElementById('%s').contentWindow;"
                          " return typeof w.oriole + ' ' + typeof w.hostkitjs; })()" % frame_id)

    def test_only_the_apps_own_documents_get_the_bridge(self):
        shell = self.app_with_frames()
        self.assertEqual(shell.eval("typeof oriole + ' ' + typeof KLXLabJs"), "object object")
        shell.wait_log(r"foreign-frame child oriole=undefined KLXLabJs=undefined")
        shell.wait_log(r"data-frame oriole=undefined")
        wait_for(shell, "document.getElementById('same').contentDocument.readyState", "complete")
        for frame in ("same", "blank", "srcdoc"):
            with self.subTest(frame=frame):
                self.assertEqual(self.frame_bridge(shell, frame), "object object")
        # The app's own frame works the bridge.
        self.assertEqual(shell.eval("document.getElementById('same').contentWindow"
                                    ".oriole.path.getFileName('/a/b.txt')"), "b.txt")
        # A link followed to another site: that page has no bridge either.
        shell.eval("document.getElementById('away').click(), 1")
        shell.wait_log(r"foreign-frame top oriole=undefined KLXLabJs=undefined")

    def test_a_listed_origin_or_star_widens_it(self):
        shell = self.app_with_frames({"bridgeOrigins": ["http://127.0.0.1:%d" % self.foreign.port]})
        shell.wait_log(r"foreign-frame child oriole=object KLXLabJs=object")
        shell.wait_log(r"data-frame oriole=undefined")
        shell.stop()

        shell = self.app_with_frames({"bridgeOrigins": "*"})
        shell.wait_log(r"foreign-frame child oriole=object KLXLabJs=object")
        shell.wait_log(r"data-frame oriole=object")
        shell.eval("document.getElementById('away').click(), 1")
        shell.wait_log(r"foreign-frame top oriole=object KLXLabJs=object")
        self.assertEqual(shell.eval("oriole.path.getFileName('/a/b.txt')"), "b.txt")


if __name__ == "__main__":
    unittest.main()
