"""The embedded server: the page served from localhost, its dynamic start page, hardening."""

import http.client
import json
import os
import socket
import threading
import time
import unittest

from harness import ShellTestCase

TOKENS = "<title>t</title><body>[%%COMPUTER_NAME%%][%%TIME%%][%%ALPHABET%%][%%QUACK%%][%%NOPE%%]"


def request(port, path, method="GET", headers=None, timeout=20):
    """Answers (status, headers, body) of one request on a fresh connection."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
    headers = dict({"Host": "localhost:%d" % port}, **(headers or {}))
    for name, value in headers.items():
        connection.putheader(name, value)
    connection.endheaders()
    response = connection.getresponse()
    body = response.read()
    connection.close()
    # Header names are case-insensitive: the tests read them in one spelling.
    return response.status, {k.title(): v for k, v in response.getheaders()}, body


class EmbeddedServer(ShellTestCase):
    cookie = None

    def serve(self, app_ex=None, files=None, page=TOKENS, extra_env=None):
        config = {"AppExInfo": dict({"enableHttpServer": True}, **(app_ex or {}))}
        bundle = self.make_bundle(config=config, files=files, page=page)
        shell = self.start_loaded(bundle, extra_env=extra_env)
        self.cookie = shell.state()["serverCookie"]
        return shell, bundle

    def request(self, port, path, method="GET", headers=None, timeout=20):
        """A request as the shell's own web view makes it: with the server's cookie."""
        own = {"Cookie": self.cookie} if self.cookie else {}
        return request(port, path, method, dict(own, **(headers or {})), timeout)

    def served_port(self, shell):
        url = shell.state()["url"]
        self.assertRegex(url, r"^http://localhost:\d+/index\.html$")
        return int(url.split(":")[2].split("/")[0])

    def test_page_from_the_server_with_tokens_replaced_per_request(self):
        shell, bundle = self.serve()
        port = self.served_port(shell)
        shell.wait_log(r"启动HTTPSERVER成功!")
        shell.wait_log(r"\[0x0001\] 启动带有http://localhost:端口的服务器地址!")
        text = shell.eval("document.body.textContent")
        self.assertEqual(text.split("][")[0], "[" + socket.gethostname())
        self.assertRegex(text, r"\]\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000\]\[A\]\[  QUACK  \]"
                               r"\[%%NOPE%%\]$")
        # The file itself keeps its tokens; a static request for another file is plain.
        with open(os.path.join(bundle.public, "index.html"), encoding="utf-8") as f:
            self.assertEqual(f.read(), TOKENS)
        status, headers, body = self.request(port, "/")
        self.assertEqual(status, 200)
        self.assertIn(b"[A]", body)

    def test_static_files_ranges_head_and_userspec_root(self):
        spec = os.path.join(self.root, "spec")
        os.makedirs(os.path.join(spec, "sub"))
        with open(os.path.join(spec, "index.html"), "w") as f:
            f.write("<title>spec</title>spec %%ALPHABET%%")
        with open(os.path.join(spec, "sub", "data.js"), "w") as f:
            f.write("0123456789")
        shell, _ = self.serve({"enableSpecPublic": True, "userSpecPublic": spec})
        port = self.served_port(shell)
        self.assertEqual(shell.eval("document.body.textContent"), "spec A")
        status, headers, body = self.request(port, "/sub/data.js")
        self.assertEqual((status, body), (200, b"0123456789"))
        self.assertTrue(headers["Content-Type"].startswith("text/javascript"))
        status, headers, body = self.request(port, "/sub/data.js", headers={"Range": "bytes=2-4"})
        self.assertEqual((status, body, headers["Content-Range"]), (206, b"234", "bytes 2-4/10"))
        status, headers, body = self.request(port, "/sub/data.js", method="HEAD")
        self.assertEqual((status, body, headers["Content-Length"]), (200, b"", "10"))
        self.assertEqual(self.request(port, "/sub/")[0], 404)  # no index, no listing

    def test_test_responses_wait_without_blocking_others(self):
        shell, _ = self.serve(files={"Contents/Resources/public/unittest.html": "ignored"})
        port = self.served_port(shell)
        results = {}

        def slow(name):
            start = time.monotonic()
            status, _, body = self.request(port, "/unittest.html")
            results[name] = (status, body, time.monotonic() - start)

        threads = [threading.Thread(target=slow, args=(n,)) for n in ("a", "b")]
        for t in threads:
            t.start()
        time.sleep(0.5)
        start = time.monotonic()
        self.assertEqual(self.request(port, "/index.html")[0], 200)
        self.assertLess(time.monotonic() - start, 2.5)
        for t in threads:
            t.join()
        for name in ("a", "b"):
            status, body, took = results[name]
            self.assertEqual((status, body), (200, b""))
            self.assertGreater(took, 4.5)
            self.assertLess(took, 8)

    def test_a_port_in_use_gives_the_alert_and_the_page_from_disk(self):
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        port = taken.getsockname()[1]
        answers = os.path.join(self.root, "answers.json")
        with open(answers, "w") as f:
            json.dump([{"button": "Ok"}], f)
        try:
            shell, _ = self.serve({"serverPort": port},
                                  extra_env={"ORIOLE_TEST_DIALOGS": answers})
            shell.wait_log(r'dialog: \{"buttons":\["Ok"\],"kind":"alert","message":"Error '
                           r'starting Web Server: .*","title":"Run Error"\}')
            shell.wait_log(r"error: Error starting Web Server: 127\.0\.0\.1:%d: Address already in use"
                           % port)
            shell.wait_log(r"\[0x0003\] 不使用HttpServer")
            self.assertTrue(shell.state()["url"].startswith("file://"))
            self.assertIn("%%ALPHABET%%", shell.eval("document.body.textContent"))
        finally:
            taken.close()

    def test_external_mode_stops_the_server_and_formats_the_start_page(self):
        shell = self.start(self.make_bundle(config={"AppExInfo": {
            "enableHttpServer": True, "onlyBuildInServer": False,
            "startPage": "http://127.0.0.1:%hu/elsewhere.html"}}))
        _, text = shell.wait_log(r"\[0x0002\] 使用外部的HttpServer")
        _, line = shell.wait_log(r"url = http://127\.0\.0\.1:\d+/elsewhere\.html")
        port = int(line.split("127.0.0.1:")[1].split("/")[0])
        with self.assertRaises(OSError):
            self.request(port, "/index.html", timeout=3)

    def test_hostile_requests_are_refused_and_the_server_keeps_serving(self):
        outside = os.path.join(self.root, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "secret.txt"), "w") as f:
            f.write("secret")
        shell, bundle = self.serve(files={"Contents/Resources/secret.txt": "secret"})
        os.symlink(outside, os.path.join(bundle.public, "escape"))
        os.symlink(os.path.join(outside, "secret.txt"), os.path.join(bundle.public, "s.txt"))
        port = self.served_port(shell)
        host = {"Host": "localhost:%d" % port}
        cases = [
            ("/../secret.txt", {}, (400, 404)),
            ("/%2e%2e/secret.txt", {}, (404,)),
            ("/%2E%2E%2Fsecret.txt", {}, (404,)),
            ("/x/..%2f..%2fsecret.txt", {}, (404,)),
            ("/index.html%00.png", {}, (404,)),
            ("/escape/secret.txt", {}, (404,)),
            ("/s.txt", {}, (404,)),
            ("/index.html", {"Host": "evil.example:%d" % port}, (403,)),
            ("/index.html", {"Host": "localhost"}, (403,)),
            ("/index.html", {"Range": "bytes=" + ",".join("%d-%d" % (i, i) for i in range(1000))},
             (416,)),
            ("/index.html", {"X-Big": "x" * 20000}, (431,)),
            ("/index.html", {"X-Big": "x" * 65536}, (400, 413, 431, "closed")),
            ("/index.html", {}, (200,)),
        ]
        for path, headers, allowed in cases:
            with self.subTest(path=path, headers=list(headers)):
                try:
                    status, _, body = self.request(port, path, headers=dict(host, **headers))
                except ConnectionResetError:  # the server may cut a huge request off
                    status, body = "closed", b""
                self.assertIn(status, allowed)
                self.assertNotIn(b"secret", body)
        # A client that sends its headers slowly holds up nobody else.
        slow = socket.create_connection(("127.0.0.1", port))
        slow.sendall(b"GET /index.html HTTP/1.1\r\nHost: localhost:%d\r\n" % port)
        start = time.monotonic()
        self.assertEqual(self.request(port, "/index.html")[0], 200)
        self.assertLess(time.monotonic() - start, 2.5)
        slow.close()
        self.assertEqual(self.request(port, "/index.html", method="POST")[0], 405)
        self.assertEqual(self.request(port, "/index.html")[0], 200)


if __name__ == "__main__":
    unittest.main()
