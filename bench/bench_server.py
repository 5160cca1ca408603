"""The embedded server against nginx: static-file requests per second with keep-alive on
loopback (wrk), both serving the same files from the same run; and the time from start to the
page's first script when the page comes from the server against the page from disk."""

import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import bench_startup  # noqa: E402
import harness  # noqa: E402

BUILD = os.environ.get("ORIOLE_BUILD", os.path.join(HERE, "..", "build"))
SERVE_BIN = os.path.join(BUILD, "bench", "serve_files")
FILES = {"small.js": 2 * 1024, "medium.css": 32 * 1024, "large.png": 256 * 1024}
WRK_SECONDS = 5
RUNS = 5

NGINX_CONF = """
daemon off;
worker_processes 1;
pid {root}/nginx.pid;
error_log {root}/nginx-error.log;
events {{ worker_connections 256; }}
http {{
    access_log off;
    sendfile on;
    keepalive_requests 100000;
    client_body_temp_path {root}/tmp; proxy_temp_path {root}/tmp;
    fastcgi_temp_path {root}/tmp; uwsgi_temp_path {root}/tmp; scgi_temp_path {root}/tmp;
    types {{ text/javascript js; text/css css; image/png png; text/html html; }}
    server {{ listen 127.0.0.1:{port}; root {docs}; }}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("nothing listens on %d" % port)


def requests_per_second(port, name):
    out = subprocess.run(["wrk", "-t1", "-c8", "-d%ds" % WRK_SECONDS,
                          "http://127.0.0.1:%d/%s" % (port, name)],
                         capture_output=True, text=True, check=True).stdout
    if "Non-2xx" in out:
        raise RuntimeError("error answers:\n" + out)
    return float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))


def throughput(top):
    docs = os.path.join(top, "docs")
    os.makedirs(os.path.join(top, "tmp"))
    os.makedirs(docs)
    for name, size in FILES.items():
        with open(os.path.join(docs, name), "wb") as f:
            f.write(os.urandom(size))
    # nginx started by root reads as its unprivileged user.
    for path in (top, docs):
        os.chmod(path, 0o755)
    ours = subprocess.Popen([SERVE_BIN, docs], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True)
    our_port = int(ours.stdout.readline())
    nginx_port = free_port()
    conf = os.path.join(top, "nginx.conf")
    with open(conf, "w") as f:
        f.write(NGINX_CONF.format(root=top, docs=docs, port=nginx_port))
    nginx = subprocess.Popen(["nginx", "-c", conf, "-p", top], stderr=subprocess.DEVNULL)
    try:
        wait_port(nginx_port)
        for name in FILES:
            requests_per_second(our_port, name)  # warm-up: page cache and connections
            ratios = []
            for i in range(3):
                order = [our_port, nginx_port] if i % 2 == 0 else [nginx_port, our_port]
                rate = {port: requests_per_second(port, name) for port in order}
                ratios.append((rate[our_port], rate[nginx_port]))
            us = statistics.median(r[0] for r in ratios)
            them = statistics.median(r[1] for r in ratios)
            print("server %-10s %8.0f req/s (one thread), nginx (one worker) %8.0f req/s: "
                  "ratio %.2f (goal >= 0.9)" % (name, us, them, us / them))
    finally:
        ours.stdin.close()
        ours.wait(timeout=10)
        nginx.terminate()
        nginx.wait(timeout=10)


MODULES = 1000
MODULES_MARK = r"JavaScript console: .*modules-loaded"


def write_modules(docs):
    """A binary tree of MODULES ES modules of about 1.5 KB each under docs; m0 is the root and
    logs once every module has run (children run before their parent)."""
    os.makedirs(docs, exist_ok=True)
    padding = "// " + "x" * 1400 + "\n"
    for i in range(MODULES):
        children = [c for c in (2 * i + 1, 2 * i + 2) if c < MODULES]
        text = "".join('import "./m%d.js";\n' % c for c in children) + padding
        text += "globalThis.loaded = (globalThis.loaded || 0) + 1;\n"
        if i == 0:
            text += "console.log('modules-loaded ' + globalThis.loaded);\n"
        with open(os.path.join(docs, "m%d.js" % i), "w") as f:
            f.write(text)
    with open(os.path.join(docs, "index.html"), "w") as f:
        f.write("<!doctype html><title>modules</title><script type=module src=m0.js></script>")


def module_page_load(top):
    """Spawn to the last of MODULES modules run: the page from the shell's own server, from
    nginx (the shell in external-server mode) and from disk."""
    def bundle(app_ex):
        b = harness.Bundle(tempfile.mkdtemp(dir=top), page=None,
                           config={"AppExInfo": app_ex} if app_ex else None)
        write_modules(b.public)
        return b

    kinds = {"server": bundle({"enableHttpServer": True}), "nginx": None, "disk": bundle(None)}
    nginx_top = tempfile.mkdtemp(dir=top)
    os.makedirs(os.path.join(nginx_top, "tmp"))
    docs = os.path.join(nginx_top, "docs")
    write_modules(docs)
    for path in (top, nginx_top, docs):
        os.chmod(path, 0o755)
    nginx_port = free_port()
    kinds["nginx"] = bundle({"enableHttpServer": True, "onlyBuildInServer": False,
                             "startPage": "http://127.0.0.1:%d/index.html" % nginx_port})
    conf = os.path.join(nginx_top, "nginx.conf")
    with open(conf, "w") as f:
        f.write(NGINX_CONF.format(root=nginx_top, docs=docs, port=nginx_port))
    nginx = subprocess.Popen(["nginx", "-c", conf, "-p", nginx_top], stderr=subprocess.DEVNULL)
    display = harness.Display()
    count = iter(range(1000))

    def run(b):
        home = tempfile.mkdtemp(dir=top, prefix="modules%d-" % next(count))
        start = time.monotonic()
        shell = harness.Shell(display, home, b.path)
        try:
            stamp, line = shell.wait_log(MODULES_MARK, timeout=60)
            if not line.endswith("modules-loaded %d" % MODULES):
                raise RuntimeError("not every module ran: " + line)
            return (stamp - start) * 1000
        finally:
            bench_startup.stop_tree(shell.proc)
            shell.stop()

    try:
        wait_port(nginx_port)
        times = {kind: [] for kind in kinds}
        for name in kinds:
            try:
                run(kinds[name])  # warm-up: page cache, the engine's own caches
            except Exception as e:  # noqa: BLE001
                print("module page from %s: did not load (%s)" % (name, e))
                kinds[name] = None
        for i in range(3):
            for name in (list(kinds) if i % 2 == 0 else list(reversed(list(kinds)))):
                if kinds[name]:
                    times[name].append(run(kinds[name]))
    finally:
        display.close()
        nginx.terminate()
        nginx.wait(timeout=10)
    median = {name: statistics.median(t) for name, t in times.items() if t}
    if "server" in median and "nginx" in median:
        print("page of %d modules: from the server %.0f ms, from nginx %.0f ms: ratio %.2f "
              "(goal <= 1.1); from disk %s" % (
                  MODULES, median["server"], median["nginx"], median["server"] / median["nginx"],
                  "%.0f ms" % median["disk"] if "disk" in median else "n/a"))


def startup(top):
    display = harness.Display()
    try:
        disk = harness.Bundle(tempfile.mkdtemp(dir=top), page=bench_startup.PAGE)
        served = harness.Bundle(tempfile.mkdtemp(dir=top), page=bench_startup.PAGE,
                                config={"AppExInfo": {"enableHttpServer": True}})
        count = iter(range(1000))

        def run(bundle):
            home = tempfile.mkdtemp(dir=top, prefix="run%d-" % next(count))
            return bench_startup.run_shell(display, home, bundle, None)[0] * 1000

        run(disk), run(served)
        disk_ms, served_ms = [], []
        for i in range(RUNS):
            for bundle in ((disk, served) if i % 2 == 0 else (served, disk)):
                (disk_ms if bundle is disk else served_ms).append(run(bundle))
    finally:
        display.close()
    d, s = statistics.median(disk_ms), statistics.median(served_ms)
    print("start to first script: page from the server %.0f ms, from disk %.0f ms: ratio %.2f "
          "(goal <= 1.1)" % (s, d, s / d))


def main():
    if not shutil.which("wrk") or not shutil.which("nginx"):
        print("bench_server: wrk or nginx missing; skipped")
        return
    top = tempfile.mkdtemp(prefix="oriole-bench-server-")
    try:
        throughput(top)
        module_page_load(top)
        if "--throughput" not in sys.argv:
            startup(top)
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
