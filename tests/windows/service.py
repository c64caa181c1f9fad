#!/usr/bin/env python3
"""The local HTTPS test service for the Windows tests, which run under Wine and cannot start
Linux programs themselves: this script runs tests/support/test_server.py on the Linux side with a
fixed set of routes, beside an HTTP/2-only nghttpd, for the length of a CTest run, and starts
Linux programs for the Windows tests (the spawner, below).

Usage: service.py start DIR MAIN_PORT HTTP2_PORT   start in the background; returns once it serves
       service.py stop DIR                         stop it

DIR receives the certificates (DIR/certs/ca.pem is the CA to trust), DIR/service.txt with one
"name=port" line per listener (main, wrongname, untrusted, plain, http2, spawner) once ready, and
DIR/service.log. nghttpd serves /doc.json and the store document at the program's own path, so
that a program variant can read its store directory over HTTP/2. Beside it runs one virtual X
display for every Wine program of the run (one Wine session cannot serve several displays);
DIR/display names it. The service ends by itself after an hour, so that a broken run leaves
nothing.

The spawner (tests/windows/child_process_windows.cpp is its client) starts a Linux program for a
Windows test and relays its standard streams over one loopback TCP connection, so that the tests'
own TestServer, with its routes and request log, works under Wine as it does on Linux. The client
sends one JSON line {"token", "argv", "input", "output", "error_to_output"} (a stream is
{"kind": "inherit" | "pipe" | "file", "path"}, Linux paths throughout; the token is the content of
DIR/spawner.token, readable by the run's user only) and gets one line back, "started PID" or
"failed ERRNO". Frames follow, a type byte, a 4-byte big-endian length and the payload: the client
sends "i" (bytes for the child's standard input), "e" (end of that input) and "k" (a signal
number); the spawner sends "o" (bytes of the child's standard output) and, once that has ended
and the child exited, "x" (its wait status as <sys/wait.h> encodes it). When the connection
closes, the child is killed.
"""

import hmac
import json
import os
import secrets
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TEST_SERVER = os.path.join(HERE, "..", "support", "test_server.py")
BASE = "/CN/zh_CN/reserve/"

STORES = {"stores": [
    {"storeNumber": "R448", "city": "北京", "storeName": "王府井"},
    {"storeNumber": "R388", "city": "北京", "storeName": "三里屯"},
    {"storeNumber": "R389", "city": "上海", "storeName": "浦东"},
]}


def routes():
    """The routes of the Windows tests: the program's documents and the fetch cases."""
    table = {
        BASE + "A/stores.json": {"body": json.dumps(STORES, ensure_ascii=False)},
        "/doc": {"body": "你好, Schannel"},
        "/gzip": {"body": "压缩的 body " * 50, "gzip": True},
        "/status": {"status": 503, "body": "busy"},
        "/redirect/final": {"body": "arrived"},
    }
    for i in range(1, 10):
        table["/redirect/%d" % i] = {"status": 302, "headers": [
            ["Location", "/redirect/%d" % (i + 1) if i < 9 else "/redirect/final"]]}
    # Ten redirects in a row, one more than a fetch follows.
    for i in range(1, 11):
        table["/loop/%d" % i] = {"status": 302, "headers": [["Location", "/loop/%d" % (i + 1)]]}
    table["/loop/11"] = {"body": "never reached"}
    return table


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Spawner:
    """Starts Linux programs for the Windows tests; see the module's description."""

    def __init__(self, directory):
        self.token = secrets.token_hex(16)
        token_file = os.path.join(directory, "spawner.token")
        descriptor = os.open(token_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(descriptor, "w") as f:
            f.write(self.token)
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.children = set()
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            connection, _ = self.listener.accept()
            threading.Thread(target=self.relay, args=(connection,), daemon=True).start()

    def kill_all(self):
        with self.lock:
            children = list(self.children)
        for child in children:
            if child.poll() is None:
                child.kill()
                child.wait()

    @staticmethod
    def stream(where, mode):
        kind = where.get("kind", "inherit")
        if kind == "pipe":
            return subprocess.PIPE
        if kind == "file":
            return open(where["path"], mode)
        return None

    def relay(self, connection):
        reader = connection.makefile("rb")
        sending = threading.Lock()

        def send(kind, payload):
            try:
                with sending:
                    connection.sendall(kind + struct.pack(">I", len(payload)) + payload)
            except OSError:
                pass  # the client is gone; the reader below kills the child

        try:
            request = json.loads(reader.readline().decode("utf-8"))
            if not hmac.compare_digest(str(request.get("token", "")), self.token):
                return
            files = []
            try:
                stdin = self.stream(request.get("input", {}), "rb")
                stdout = self.stream(request.get("output", {}), "ab")
                files = [f for f in (stdin, stdout) if hasattr(f, "close")]
                child = subprocess.Popen(
                    request["argv"], stdin=stdin, stdout=stdout,
                    stderr=subprocess.STDOUT if request.get("error_to_output") else None)
            except OSError as error:
                connection.sendall(b"failed %d\n" % (error.errno or 0))
                return
            finally:
                for f in files:
                    f.close()
            with self.lock:
                self.children.add(child)
            connection.sendall(b"started %d\n" % child.pid)

            def forward_output():
                if child.stdout is not None:
                    while True:
                        chunk = os.read(child.stdout.fileno(), 65536)
                        if not chunk:
                            break
                        send(b"o", chunk)
                    child.stdout.close()
                code = child.wait()
                send(b"x", str(code << 8 if code >= 0 else -code).encode())

            threading.Thread(target=forward_output, daemon=True).start()
            while True:
                head = reader.read(5)
                if len(head) < 5:
                    break
                kind, length = head[:1], struct.unpack(">I", head[1:])[0]
                payload = reader.read(length)
                if len(payload) < length:
                    break
                try:
                    if kind == b"i" and child.stdin is not None:
                        child.stdin.write(payload)
                        child.stdin.flush()
                    elif kind == b"e" and child.stdin is not None:
                        child.stdin.close()
                    elif kind == b"k":
                        child.send_signal(int(payload))
                except (OSError, ValueError):
                    pass  # the child has ended or closed its input; its exit is reported
            if child.poll() is None:
                child.kill()
            child.wait()
            with self.lock:
                self.children.discard(child)
        except (OSError, ValueError, KeyError, TypeError):
            pass
        finally:
            reader.close()
            connection.close()


def serve(directory, main_port, http2_port):
    certs = os.path.join(directory, "certs")
    os.makedirs(certs, exist_ok=True)
    server = subprocess.Popen([sys.executable, TEST_SERVER, certs, str(main_port)],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                              encoding="utf-8")
    ready = server.stdout.readline().split()
    if not ready or ready[0] != "ready":
        sys.exit("service: test server did not start")
    ports = dict(item.split("=") for item in ready[1:])
    for path, response in routes().items():
        server.stdin.write(json.dumps({"op": "route", "path": path, "response": response}) + "\n")
        server.stdin.flush()
        if server.stdout.readline().strip() != "ok":
            sys.exit("service: route %s refused" % path)

    docs = os.path.join(directory, "h2")
    os.makedirs(docs, exist_ok=True)
    with open(os.path.join(docs, "doc.json"), "w", encoding="utf-8") as f:
        f.write('{"over": "HTTP/2"}')
    store_document = os.path.join(docs, *(BASE + "A/stores.json").strip("/").split("/"))
    os.makedirs(os.path.dirname(store_document), exist_ok=True)
    with open(store_document, "w", encoding="utf-8") as f:
        json.dump(STORES, f, ensure_ascii=False)
    ports["http2"] = str(http2_port)
    http2 = subprocess.Popen(["/usr/sbin/nghttpd", "-a", "127.0.0.1", "-d", docs, ports["http2"],
                              os.path.join(certs, "server.key"),
                              os.path.join(certs, "server.pem")],
                             stdin=subprocess.DEVNULL)
    deadline = time.monotonic() + 20
    while True:
        try:
            socket.create_connection(("127.0.0.1", int(ports["http2"])), timeout=1).close()
            break
        except OSError:
            if http2.poll() is not None or time.monotonic() > deadline:
                sys.exit("service: nghttpd did not start")
            time.sleep(0.1)

    # Xvfb picks a free display number and writes it to the pipe once it accepts clients. The
    # screen is a common desktop's, so that the window at 150 % fits with its open lists.
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1200x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,), stdin=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            sys.exit("service: Xvfb did not start")
        number += chunk
    os.close(read_end)
    with open(os.path.join(directory, "display"), "w") as f:
        f.write(":%d\n" % int(number))

    spawner = Spawner(directory)
    ports["spawner"] = str(spawner.port)

    def stop(*_):
        spawner.kill_all()
        xvfb.terminate()
        http2.terminate()
        server.stdin.close()
        server.wait(timeout=10)
        http2.wait(timeout=10)
        xvfb.wait(timeout=10)
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGALRM, stop)
    signal.alarm(3600)
    with open(os.path.join(directory, "service.txt.tmp"), "w") as f:
        f.write("".join("%s=%s\n" % item for item in sorted(ports.items())))
    os.replace(os.path.join(directory, "service.txt.tmp"), os.path.join(directory, "service.txt"))
    while True:
        signal.pause()


def start(directory, main_port, http2_port):
    stop_service(directory)
    os.makedirs(directory, exist_ok=True)
    for name in ("service.txt", "service.pid", "display", "spawner.token"):
        if os.path.exists(os.path.join(directory, name)):
            os.remove(os.path.join(directory, name))
    log = open(os.path.join(directory, "service.log"), "w")
    child = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", directory,
                              str(main_port), str(http2_port)], stdin=subprocess.DEVNULL,
                             stdout=log, stderr=log, start_new_session=True)
    with open(os.path.join(directory, "service.pid"), "w") as f:
        f.write(str(child.pid))
    deadline = time.monotonic() + 60
    while not os.path.exists(os.path.join(directory, "service.txt")):
        if child.poll() is not None or time.monotonic() > deadline:
            sys.exit("service: did not start, see %s/service.log" % directory)
        time.sleep(0.1)
    print(open(os.path.join(directory, "service.txt")).read(), end="")


def stop_service(directory):
    pid_file = os.path.join(directory, "service.pid")
    if not os.path.exists(pid_file):
        return
    pid = int(open(pid_file).read())
    os.remove(pid_file)
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.1)


if __name__ == "__main__":
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    if mode == "start" and len(sys.argv) == 5:
        start(os.path.abspath(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
    elif mode == "serve" and len(sys.argv) == 5:
        serve(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif mode == "stop" and len(sys.argv) == 3:
        stop_service(os.path.abspath(sys.argv[2]))
    else:
        sys.exit(__doc__)
