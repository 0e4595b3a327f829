"""A real SMTP server for the mail tests, on loopback.

STARTTLS is required, and AUTH LOGIN/PLAIN with one fixed user only after it.
A recipient whose address starts with "reddet@" is refused with 550; one that
starts with "yavas@" is accepted after two seconds, like a slow server.
Every accepted message is written to OUTDIR as NNNN.eml (raw content) and
NNNN.json (envelope); OUTDIR/connections holds the number of connections taken.
With LINELIMIT, a message holding a line longer than LINELIMIT characters is
refused with "500 Line too long", as strict servers do. With "plain" the server
offers no STARTTLS. Prints "PORT <n>" when ready; stops when stdin closes.

usage: smtpserver.py CERT KEY OUTDIR USER PASSWORD [LINELIMIT [plain]]
"""
import asyncio
import json
import logging
import os
import socket
import ssl
import sys
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Store:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("reddet@"):
            return "550 5.1.1 Mailbox unavailable"
        if address.startswith("yavas@"):
            await asyncio.sleep(2)
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.outdir, "%04d" % self.count)
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".json.part", "w", encoding="utf-8") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos}, f)
        os.rename(base + ".eml.part", base + ".eml")
        os.rename(base + ".json.part", base + ".json")
        return "250 Message accepted for delivery"


class CountingController(Controller):
    def __init__(self, handler, outdir, line_limit, **kwargs):
        super().__init__(handler, **kwargs)
        self.outdir = outdir
        self.line_limit = line_limit
        self.connections = 0

    def factory(self):
        self.connections += 1
        path = os.path.join(self.outdir, "connections")
        with open(path + ".part", "w") as f:
            f.write(str(self.connections))
        os.rename(path + ".part", path)
        server = SMTP(self.handler, **self.SMTP_kwargs)
        if self.line_limit:
            server.line_length_limit = self.line_limit + 2  # the CRLF
        return server


def main():
    # Refused handshakes and logins are what some tests want; keep their output quiet.
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    warnings.simplefilter("ignore", DeprecationWarning)
    cert, key, outdir, user, password = sys.argv[1:6]
    line_limit = int(sys.argv[6]) if len(sys.argv) > 6 else 0
    plain = len(sys.argv) > 7 and sys.argv[7] == "plain"
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == user.encode()
              and auth_data.password == password.encode())
        return AuthResult(success=ok, handled=False)

    port = free_port()
    security = dict(auth_require_tls=False) if plain else dict(
        tls_context=context, require_starttls=True, auth_require_tls=True)
    controller = CountingController(Store(outdir), outdir, line_limit,
                            hostname="127.0.0.1", port=port,
                            authenticator=authenticator, auth_required=True,
                            **security)
    controller.start()
    print("PORT %d" % port, flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
