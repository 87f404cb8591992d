#!/usr/bin/env python3
"""A time-stamping service (RFC 3161) on 127.0.0.1 for the signing tests.

usage: tsa.py WORK

Makes, in WORK, a throw-away time-stamping CA (tsa-ca.crt, the file a verifier trusts) and a
time-stamping certificate it issued, then answers every POST with the reply of `openssl ts -reply`
to the query in its body. It listens on a free port and prints "port N" once it accepts
connections; it runs until it is killed.
"""
import http.server
import os
import subprocess
import sys
import tempfile

work = os.path.abspath(sys.argv[1])
os.makedirs(work, exist_ok=True)


def openssl(*args, stdin=None):
    subprocess.run(["openssl", *args], check=True, input=stdin, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def path(name):
    return os.path.join(work, name)


if not all(os.path.exists(path(n)) for n in ("tsa-ca.crt", "tsa.crt", "tsa.key")):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "7300",
            "-subj", "/CN=Controls Test Time-Stamping CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            "-keyout", path("tsa-ca.key"), "-out", path("tsa-ca.crt"))
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-sha256", "-subj", "/CN=Controls Test Time Stamps",
            "-keyout", path("tsa.key"), "-out", path("tsa.csr"))
    with open(path("tsa.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=critical,timeStamping\n")
    openssl("x509", "-req", "-sha256", "-days", "7300", "-in", path("tsa.csr"), "-CA", path("tsa-ca.crt"),
            "-CAkey", path("tsa-ca.key"), "-CAcreateserial", "-extfile", path("tsa.ext"),
            "-out", path("tsa.crt"))

with open(path("tsa.cnf"), "w") as f:
    f.write(f"""[tsa]
default_tsa = tsa_config
[tsa_config]
serial = {path("tsa.serial")}
crypto_device = builtin
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1
other_policies = 1.3.6.1.4.1.55555.2
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
certs = {path("tsa-ca.crt")}
""")
if not os.path.exists(path("tsa.serial")):
    with open(path("tsa.serial"), "w") as f:
        f.write("01\n")


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory(dir=work) as tmp:
            with open(os.path.join(tmp, "q.tsq"), "wb") as f:
                f.write(query)
            result = subprocess.run(
                ["openssl", "ts", "-reply", "-config", path("tsa.cnf"), "-queryfile", os.path.join(tmp, "q.tsq"),
                 "-signer", path("tsa.crt"), "-inkey", path("tsa.key"), "-chain", path("tsa-ca.crt"),
                 "-out", os.path.join(tmp, "r.tsr")], capture_output=True)
            if result.returncode != 0:
                sys.stderr.write(result.stderr.decode(errors="replace"))
                self.send_error(400, "not a time-stamp query")
                return
            with open(os.path.join(tmp, "r.tsr"), "rb") as f:
                reply = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, fmt, *args):
        sys.stderr.write("tsa: " + (fmt % args) + "\n")


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(f"port {server.server_address[1]}", flush=True)
server.serve_forever()
