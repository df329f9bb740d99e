#!/usr/bin/python3
"""SMTP servers on loopback for the mail tests.

Makes a test CA with a certificate for 127.0.0.1/localhost, then serves:
  implicit  - TLS from the first byte, AUTH LOGIN/PLAIN
  starttls  - STARTTLS offered, AUTH LOGIN/PLAIN after it
  plain     - no STARTTLS at all, AUTH offered in clear (a client must not use it)
Every message is saved as msg-N.eml with msg-N.json (envelope, TLS, AUTH, what Python's email
parser makes of it). The ports are written to ports.json once all servers listen.
Accounts: "alice" or "alice@example.org", password "secret".
"""
import asyncio, email, email.policy, json, os, subprocess, sys, threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword
import ssl

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)
counter = [0]
lock = threading.Lock()


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates():
    j = lambda n: os.path.join(OUT, n)
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Varkest Test CA",
        "-keyout", j("ca.key"), "-out", j("ca.pem"))
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Other CA",
        "-keyout", j("other.key"), "-out", j("other.pem"))
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
        "-keyout", j("server.key"), "-out", j("server.csr"))
    with open(j("ext.cnf"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run("openssl", "x509", "-req", "-in", j("server.csr"), "-CA", j("ca.pem"), "-CAkey", j("ca.key"),
        "-CAcreateserial", "-days", "2", "-extfile", j("ext.cnf"), "-out", j("server.pem"))


def describe(part):
    d = {"content_type": part.get_content_type(), "charset": part.get_content_charset(),
         "cte": part.get("Content-Transfer-Encoding"), "disposition": part.get_content_disposition(),
         "filename": part.get_filename(), "content_id": part.get("Content-ID")}
    if not part.is_multipart():
        payload = part.get_payload(decode=True) or b""
        d["text"] = payload.decode("utf-8", "replace")
    return d


class Handler:
    def __init__(self, name):
        self.name = name

    async def handle_DATA(self, server, session, envelope):
        with lock:
            counter[0] += 1
            n = counter[0]
        raw = envelope.original_content or envelope.content
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        defects = [type(x).__name__ for x in msg.defects]
        for p in msg.walk():
            defects += [type(x).__name__ for x in p.defects]
        info = {
            "server": self.name,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": session.ssl is not None or server.transport.get_extra_info("sslcontext") is not None,
            "auth": session.authenticated,
            "login": session.login_data.decode() if isinstance(session.login_data, bytes) else session.login_data,
            "mechanism": getattr(session, "varkest_mechanism", None),
            "defects": defects,
            "subject": str(msg["Subject"]),
            "from": str(msg["From"]),
            "reply_to": str(msg["Reply-To"]) if msg["Reply-To"] else None,
            "to": str(msg["To"]) if msg["To"] else None,
            "content_type": msg.get("Content-Type"),
            "cte": msg.get("Content-Transfer-Encoding"),
            "is_multipart": msg.is_multipart(),
            "parts": [describe(p) for p in msg.iter_parts()] if msg.is_multipart() else [describe(msg)],
        }
        with open(os.path.join(OUT, "msg-%d.eml" % n), "wb") as f:
            f.write(raw)
        with open(os.path.join(OUT, "msg-%d.json" % n), "w") as f:
            json.dump(info, f)
        return "250 OK"


def authenticator(server, session, envelope, mechanism, auth_data):
    session.varkest_mechanism = mechanism
    ok = isinstance(auth_data, LoginPassword) and auth_data.login in (b"alice", b"alice@example.org") and auth_data.password == b"secret"
    return AuthResult(success=ok)


def main():
    make_certificates()
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(os.path.join(OUT, "server.pem"), os.path.join(OUT, "server.key"))
    common = dict(hostname="127.0.0.1", port=0, authenticator=authenticator)
    implicit = Controller(Handler("implicit"), ssl_context=ctx, auth_require_tls=False, **common)
    starttls = Controller(Handler("starttls"), tls_context=ctx, require_starttls=False, auth_require_tls=True, **common)
    plain = Controller(Handler("plain"), auth_require_tls=False, **common)
    ports = {}
    for name, c in (("implicit", implicit), ("starttls", starttls), ("plain", plain)):
        c.port = free_port()
        c.start()
        ports[name] = c.port
    tmp = os.path.join(OUT, "ports.json.tmp")
    with open(tmp, "w") as f:
        json.dump(ports, f)
    os.rename(tmp, os.path.join(OUT, "ports.json"))
    try:
        while True:
            threading.Event().wait(3600)
    except KeyboardInterrupt:
        pass


def free_port():
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


if __name__ == "__main__":
    main()
