#!/usr/bin/env python3
"""Local HTTPS stand-in for the reservation service, driven by tests/support/test_server.h.

Usage: test_server.py WORKDIR [MAIN_PORT]

Makes a throw-away CA and certificates in WORKDIR with openssl, then listens on loopback only,
on ports chosen by the system (MAIN_PORT, when given and not 0, fixes the main one), with five
listeners that share one route table and one request log:

  main       TLS, certificate for 127.0.0.1 and localhost signed by WORKDIR/ca.pem
  wrongname  TLS, certificate for wrong-name.invalid signed by the same CA
  untrusted  TLS, self-signed certificate for 127.0.0.1 and localhost
  expired    TLS, certificate for 127.0.0.1 and localhost signed by the same CA, expired
  plain      plain HTTP

It also writes WORKDIR/roots-N.pem (N unique to this start): the system's trusted roots followed
by the CA, for clients that must trust the test service the way they trust the real one.

When ready it prints one line "ready main=P wrongname=P untrusted=P expired=P plain=P
roots=FILE" (FILE without directory). It then reads
commands from standard input, one JSON object a line, and answers each with one line "ok" (or
a block of lines for "requests"):

  {"op": "route", "path": "/a?b", "response": {...}}   set or replace the response of a path
  {"op": "clear"}                                       drop every route
  {"op": "requests"}                                    the request log, see below
  {"op": "forget"}                                      empty the request log

A response is {"status": 200, "headers": [[name, value], ...], "body": "...", "gzip": false,
"cut_after": -1, "stall_after_cut": false, "delay_ms": 0, "endless": false}: gzip compresses the
body and adds Content-Encoding; cut_after >= 0 announces the whole length but sends only that
many bytes of the body and then closes (or, with stall_after_cut, waits until shut down);
delay_ms waits before answering at all; endless sends the body over and over, without a length,
until the client goes away or the server stops. A path without a route gets 404 "no route".

"requests" answers with the number of requests N, then per request one line
"listener<TAB>version<TAB>resumed<TAB>port<TAB>path" (resumed: 1 when the TLS session was
resumed; port: the client's), one line with its header count H and H lines "name<TAB>value".

End of input shuts the server down.
"""

import gzip
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import zlib

stop = threading.Event()
lock = threading.Lock()
routes = {}
log = []


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


EC = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


def der_element(data, at):
    """The content start and end of the DER element at `at`."""
    length = data[at + 1]
    at += 2
    if length & 0x80:
        size = length & 0x7f
        length = int.from_bytes(data[at:at + size], "big")
        at += size
    return at, at + length


def full_length_signature(pem):
    """Whether both numbers of the certificate's ECDSA signature take all of P-256's 32 bytes.
    Wine's crypt32 (8.0) joins them as they are, so that a shorter one, about one signature in
    128, fails the chain check of the Windows tests as a bad signature."""
    with open(pem) as f:
        der = ssl.PEM_cert_to_DER_cert(f.read())
    at, _ = der_element(der, 0)  # Certificate
    _, at = der_element(der, at)  # tbsCertificate
    _, at = der_element(der, at)  # signatureAlgorithm
    value, _ = der_element(der, at)  # signatureValue, a BIT STRING
    at, _ = der_element(der, value + 1)  # Ecdsa-Sig-Value, after the unused-bits count
    for _ in range(2):
        start, at = der_element(der, at)
        if len(der[start:at].lstrip(b"\0")) != 32:
            return False
    return True


def signed(make, pem, workdir):
    """Runs `make` until the certificate it writes to `pem` has a full-length signature."""
    while True:
        make()
        if full_length_signature(os.path.join(workdir, pem)):
            return


def sign_current(name, workdir):
    openssl("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "2", "-extfile", name + ".ext", "-out", name + ".pem",
            cwd=workdir)


# A certificate that ended a day ago, after a day of validity. "x509 -days -1" (an end before the
# start) is refused by newer OpenSSL, and the x509 command of OpenSSL 3.0 sets no dates; the ca
# command has set both since long before, given a throw-away database.
CA_CONFIG = """[ca]
default_ca = test
[test]
database = %(name)s.index
new_certs_dir = %(name)s.issued
rand_serial = yes
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
"""


def sign_expired(name, workdir):
    with open(os.path.join(workdir, name + ".ca.cnf"), "w") as config:
        config.write(CA_CONFIG % {"name": name})
    open(os.path.join(workdir, name + ".index"), "w").close()
    os.makedirs(os.path.join(workdir, name + ".issued"), exist_ok=True)
    now = time.time()

    def stamp(t):
        return time.strftime("%Y%m%d%H%M%SZ", time.gmtime(t))

    openssl("ca", "-batch", "-notext", "-config", name + ".ca.cnf", "-in", name + ".csr",
            "-cert", "ca.pem", "-keyfile", "ca.key", "-startdate", stamp(now - 2 * 86400),
            "-enddate", stamp(now - 86400), "-extfile", name + ".ext", "-out", name + ".pem",
            cwd=workdir)


def make_certificates(workdir):
    signed(lambda: openssl("req", "-x509", *EC, "-keyout", "ca.key", "-out", "ca.pem",
                           "-days", "2", "-subj", "/CN=dorrin test CA",
                           "-addext", "basicConstraints=critical,CA:TRUE",
                           "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=workdir),
           "ca.pem", workdir)
    for name, san in (("server", "IP:127.0.0.1,DNS:localhost"),
                      ("wrongname", "DNS:wrong-name.invalid"),
                      ("expired", "IP:127.0.0.1,DNS:localhost")):
        with open(os.path.join(workdir, name + ".ext"), "w") as ext:
            ext.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\n"
                      "extendedKeyUsage=serverAuth\n" % san)
        openssl("req", *EC, "-keyout", name + ".key", "-out", name + ".csr",
                "-subj", "/CN=dorrin test server", cwd=workdir)
        sign = sign_expired if name == "expired" else sign_current
        signed(lambda: sign(name, workdir), name + ".pem", workdir)
    signed(lambda: openssl("req", "-x509", *EC, "-keyout", "untrusted.key",
                           "-out", "untrusted.pem", "-days", "2", "-subj", "/CN=dorrin untrusted",
                           "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", cwd=workdir),
           "untrusted.pem", workdir)
    roots = "roots-%d-%d.pem" % (os.getpid(), time.monotonic_ns())
    write_roots(workdir, roots)
    return roots


def write_roots(workdir, name):
    """Writes WORKDIR/NAME: the system's trusted roots followed by WORKDIR/ca.pem."""
    with open(os.path.join(workdir, name), "wb") as out:
        system = ssl.get_default_verify_paths().cafile
        if system and os.path.exists(system):
            with open(system, "rb") as bundle:
                out.write(bundle.read() + b"\n")
        with open(os.path.join(workdir, "ca.pem"), "rb") as ca:
            out.write(ca.read())


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        if isinstance(self.request, ssl.SSLSocket):
            self.request.do_handshake()
        super().setup()

    def log_message(self, *args):
        pass

    def do_GET(self):
        resumed = isinstance(self.request, ssl.SSLSocket) and self.request.session_reused
        with lock:
            log.append((self.server.name, self.request_version, resumed,
                        self.client_address[1], self.path, list(self.headers.items())))
            route = routes.get(self.path)
        if route is None:
            route = {"status": 404, "body": "no route"}
        if route.get("delay_ms", 0) > 0:
            if stop.wait(route["delay_ms"] / 1000.0):
                self.close_connection = True
                return
        body = route.get("body", "").encode("utf-8", "surrogateescape")
        headers = list(route.get("headers", []))
        if route.get("endless"):
            self.send_endless(route, body, headers)
            return
        if route.get("gzip"):
            body = gzip.compress(body)
            headers.append(["Content-Encoding", "gzip"])
        self.send_response(route.get("status", 200))
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        cut = route.get("cut_after", -1)
        if cut >= 0:
            self.send_header("Connection", "close")
        self.end_headers()
        if cut >= 0:
            self.wfile.write(body[:cut])
            self.wfile.flush()
            if route.get("stall_after_cut"):
                stop.wait()
            self.close_connection = True
        else:
            self.wfile.write(body)

    def send_endless(self, route, body, headers):
        compressor = zlib.compressobj(wbits=31) if route.get("gzip") else None
        if compressor:
            headers.append(["Content-Encoding", "gzip"])
        self.send_response(route.get("status", 200))
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        chunk = body * max(1, 65536 // max(1, len(body)))
        try:
            while not stop.is_set():
                if compressor:
                    self.wfile.write(compressor.compress(chunk) +
                                     compressor.flush(zlib.Z_SYNC_FLUSH))
                else:
                    self.wfile.write(chunk)
        except OSError:
            pass  # the client gave up, as it should


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, name, context, port=0):
        super().__init__(("127.0.0.1", port), Handler)
        self.name = name
        self.context = context

    def get_request(self):
        sock, address = self.socket.accept()
        if self.context is not None:
            # The handshake runs on the request's own thread, so a client that gives up on the
            # certificate cannot hold up the next connection.
            sock = self.context.wrap_socket(sock, server_side=True,
                                            do_handshake_on_connect=False)
        return sock, address

    def handle_error(self, request, client_address):
        pass  # failed handshakes and closed connections are the point of several tests


def tls_context(workdir, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(workdir, name + ".pem"),
                            os.path.join(workdir, name + ".key"))
    context.set_alpn_protocols(["http/1.1"])
    return context


def answer(command):
    op = command.get("op")
    with lock:
        if op == "route":
            routes[command["path"]] = command["response"]
        elif op == "clear":
            routes.clear()
        elif op == "forget":
            log.clear()
        elif op == "requests":
            lines = [str(len(log))]
            for name, version, resumed, port, path, headers in log:
                lines.append("%s\t%s\t%d\t%d\t%s" % (name, version, resumed, port, path))
                lines.append(str(len(headers)))
                lines.extend("%s\t%s" % (k, v) for k, v in headers)
            return "\n".join(lines)
        else:
            return "error unknown op"
    return "ok"


def main():
    workdir = sys.argv[1]
    main_port = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    roots = make_certificates(workdir)
    servers = [Server("main", tls_context(workdir, "server"), main_port),
               Server("wrongname", tls_context(workdir, "wrongname")),
               Server("untrusted", tls_context(workdir, "untrusted")),
               Server("expired", tls_context(workdir, "expired")),
               Server("plain", None)]
    for server in servers:
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05},
                         daemon=True).start()
    print("ready " + " ".join("%s=%d" % (s.name, s.server_address[1]) for s in servers) +
          " roots=" + roots, flush=True)
    for raw in sys.stdin.buffer:
        line = raw.decode("utf-8", "surrogateescape").strip()
        if not line:
            continue
        try:
            reply = answer(json.loads(line))
        except (ValueError, KeyError) as error:
            reply = "error %s" % error
        sys.stdout.write(reply + "\n")
        sys.stdout.flush()
    stop.set()
    for server in servers:
        server.shutdown()
        server.server_close()


if __name__ == "__main__":
    main()
