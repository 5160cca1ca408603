"""The embedded server: the page served from localhost, its dynamic start page, hardening."""

import http.client
import json
import os
import re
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

    def raw(self, port, head, timeout=10):
        """Sends a request head as written (with the server's cookie) and answers its status."""
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as c:
            c.sendall(head.replace("\n", "\r\n").encode() +
                      b"Cookie: " + self.cookie.encode() + b"\r\nConnection: close\r\n\r\n")
            answer = b""
            while b"\r\n" not in answer:
                chunk = c.recv(4096)
                if not chunk:
                    break
                answer += chunk
        return int(answer.split(b" ")[1]) if answer else "closed"

    def test_hostile_files_ranges_and_headers_leave_the_server_whole(self):
        shell, bundle = self.serve(files={"Contents/Resources/public/real.html":
                                          "<title>real</title>[%%ALPHABET%%]"})
        with open(os.path.join(bundle.public, "big.bin"), "wb") as f:
            f.truncate(64 << 20)
        # The start page as a link is still the start page: chosen by the path asked for.
        os.replace(os.path.join(bundle.public, "index.html"), os.path.join(self.root, "old.html"))
        os.symlink("real.html", os.path.join(bundle.public, "index.html"))
        port = self.served_port(shell)
        self.assertEqual(self.request(port, "/index.html")[2], b"<title>real</title>[A]")
        self.assertEqual(self.request(port, "/real.html")[2], b"<title>real</title>[%%ALPHABET%%]")

        host = "Host: localhost:%d\n" % port
        for name, head, wanted in [
            ("a range past any number", "GET /real.html HTTP/1.1\n" + host +
             "Range: bytes=99999999999999999999-\n", 416),
            ("a range past the end", "GET /real.html HTTP/1.1\n" + host +
             "Range: bytes=500-\n", 416),
            ("a range that is no range", "GET /real.html HTTP/1.1\n" + host +
             "Range: bytes=x-y\n", 416),
            ("two Host headers", "GET /real.html HTTP/1.1\nHost: evil.example\n" + host, 400),
            ("two loopback Host headers", "GET /real.html HTTP/1.1\n" + host + host, 400),
        ]:
            with self.subTest(name):
                self.assertEqual(self.raw(port, head), wanted)
        real = b"<title>real</title>[%%ALPHABET%%]"
        status, headers, body = self.request(port, "/real.html", headers={"Range": "bytes=-4"})
        self.assertEqual((status, headers["Content-Range"], body),
                         (206, "bytes %d-%d/%d" % (len(real) - 4, len(real) - 1, len(real)),
                          real[-4:]))

        # Overlapping ranges of a large file to clients that never read: each answer is never
        # larger than the file, and the server holds a chunk per client, not the file 16 times.
        def memory():
            """The shell's resident memory in MiB."""
            with open("/proc/%d/status" % shell.proc.pid) as f:
                return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1)) // 1024

        before = memory()
        overlapping = "Range: bytes=" + ",".join(["0-"] * 16) + "\n"
        stalled = []
        for _ in range(4):
            c = socket.create_connection(("127.0.0.1", port))
            c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            c.sendall(("GET /big.bin HTTP/1.1\n" + host + overlapping + "Cookie: " + self.cookie +
                       "\n\n").replace("\n", "\r\n").encode())
            stalled.append(c)
        time.sleep(1)
        start = time.monotonic()
        self.assertEqual(self.request(port, "/real.html", headers={"Range": "bytes=0-0"})[2], b"<")
        self.assertLess(time.monotonic() - start, 2)
        self.assertLess(memory() - before, 50)
        for c in stalled:
            c.close()

        # A file that shrinks while it is being sent ends that answer, not the shell.
        reader = socket.create_connection(("127.0.0.1", port))
        reader.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        reader.sendall(("GET /big.bin HTTP/1.1\n" + host + "Range: bytes=" +
                        ",".join("%d-%d" % (i << 20, (i << 20) + 1000) for i in range(16)) +
                        "\nCookie: " + self.cookie + "\n\n").replace("\n", "\r\n").encode())
        time.sleep(0.05)
        os.truncate(os.path.join(bundle.public, "big.bin"), 100)
        reader.settimeout(5)
        try:
            while reader.recv(65536):
                pass
        except OSError:
            pass
        reader.close()

        # A served path that became a pipe is not found, and nobody waits on it.
        os.mkfifo(os.path.join(bundle.public, "pipe.js"))
        start = time.monotonic()
        self.assertEqual(self.request(port, "/pipe.js", timeout=5)[0], 404)
        self.assertLess(time.monotonic() - start, 2)

        self.assertIsNone(shell.proc.poll())
        self.assertEqual(self.request(port, "/index.html")[0], 200)
        self.assertLess(memory() - before, 50)

    def test_port_80_pages_are_served(self):
        if os.geteuid() != 0:
            self.skipTest("port 80 needs root")
        try:
            socket.create_server(("127.0.0.1", 80)).close()
        except OSError:
            self.skipTest("port 80 is in use")
        shell, _ = self.serve({"serverPort": 80})
        self.assertEqual(shell.state()["url"], "http://localhost:80/index.html")
        self.assertIn("[A]", shell.eval("document.body.textContent"))
        self.assertEqual(self.request(80, "/index.html", headers={"Host": "localhost"})[0], 200)


if __name__ == "__main__":
    unittest.main()
