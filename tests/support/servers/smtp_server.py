#!/usr/bin/python3
"""A mail exchanger on loopback for the network tests, built on aiosmtpd.

    smtp_server.py --port N --maildir DIR [--tls-cert PEM --tls-key PEM]
                   [--size-limit N] [--rule ADDR=ACTION]... [--greeting CODE]
                   [--tls-broken] [--implicit-tls] [--auth USER:PASSWORD]
                   [--auth-in-clear] [--auth-login-only]

Prints "READY <port>" once it listens. Every accepted message lands in DIR as
NNNN.eml (the bytes as received, dot transparency undone) and NNNN.json
({"mail_from", "rcpt_tos", "tls", "ehlo"}); both are renamed into place, the JSON
last, so a test that sees the JSON sees the whole message.

A rule's ACTION for a recipient: a three-digit code (RCPT is answered with it),
"close" (the connection is closed instead of answering RCPT), "stall" (RCPT is
never answered) or "stall-data" (the end of DATA is never answered).

--tls-broken offers STARTTLS on the first connection only, answers it with 220 and
then sends bytes that are no TLS handshake, so a client has to try again without.

--implicit-tls speaks TLS from the first byte (port 465 style) instead of offering
STARTTLS. --auth offers AUTH PLAIN and LOGIN for that one user, after STARTTLS only
unless --auth-in-clear (which offers no STARTTLS at all); --auth-login-only leaves
PLAIN out. Every command line the
server reads is appended to DIR/commands.log as "TLS|CLEAR <verb>", so a test can see
what went out before the handshake.
"""

import argparse
import asyncio
import itertools
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--maildir", required=True)
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--size-limit", type=int, default=0)
    parser.add_argument("--rule", action="append", default=[])
    parser.add_argument("--greeting", type=int, default=220)
    parser.add_argument("--tls-broken", action="store_true")
    parser.add_argument("--implicit-tls", action="store_true")
    parser.add_argument("--auth")
    parser.add_argument("--auth-in-clear", action="store_true")
    parser.add_argument("--auth-login-only", action="store_true")
    arguments = parser.parse_args()
    rules = {}
    for rule in arguments.rule:
        address, _, action = rule.partition("=")
        if not address or not (action in ("close", "stall", "stall-data")
                               or (len(action) == 3 and action.isdigit())):
            parser.error(f"bad rule {rule!r}")
        rules[address.strip().lower()] = action
    arguments.rules = rules
    if bool(arguments.tls_cert) != bool(arguments.tls_key):
        parser.error("--tls-cert and --tls-key go together")
    if arguments.implicit_tls and not arguments.tls_cert:
        parser.error("--implicit-tls needs --tls-cert")
    if arguments.auth and ":" not in arguments.auth:
        parser.error("--auth takes USER:PASSWORD")
    return arguments


class Mailbox:
    """Numbers and stores the accepted messages."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.numbers = itertools.count(1)

    def _write(self, name, data):
        final = os.path.join(self.folder, name)
        temporary = final + ".part"
        with open(temporary, "wb") as file:
            file.write(data)
        os.rename(temporary, final)

    def store(self, content, facts):
        number = next(self.numbers)
        self._write(f"{number:04d}.eml", content)
        self._write(f"{number:04d}.json", json.dumps(facts).encode())


class Handler:
    def __init__(self, arguments, mailbox):
        self.rules = arguments.rules
        self.mailbox = mailbox

    def rule(self, address):
        return self.rules.get((address or "").strip().lower())

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if server.offer_broken_tls:
            responses.insert(len(responses) - 1, "250-STARTTLS")
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        action = self.rule(address)
        if action == "close":
            server.transport.close()
            await asyncio.Event().wait()  # cancelled when the connection goes
        if action == "stall":
            await asyncio.Event().wait()
        if action and action.isdigit():
            return f"{action} answered by rule"
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if any(self.rule(rcpt) == "stall-data" for rcpt in envelope.rcpt_tos):
            await asyncio.Event().wait()
        content = envelope.original_content or envelope.content or b""
        self.mailbox.store(content, {
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "tls": server.tls_active(),
            "ehlo": session.host_name,
        })
        return "250 OK stored"


class Authenticator:
    """Accepts one user name and password."""

    def __init__(self, credentials):
        user, _, password = credentials.partition(":")
        self.user, self.password = user.encode(), password.encode()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        from aiosmtpd.smtp import AuthResult
        ok = (getattr(auth_data, "login", None) == self.user
              and getattr(auth_data, "password", None) == self.password)
        return AuthResult(success=ok, handled=False)


class Session(SMTP):
    connections = 0

    def __init__(self, handler, arguments, tls_context):
        extra = {}
        if arguments.auth:
            extra = dict(authenticator=Authenticator(arguments.auth),
                         # Under implicit TLS the whole connection is protected, which
                         # aiosmtpd does not see for itself.
                         auth_require_tls=not (arguments.auth_in_clear or arguments.implicit_tls),
                         auth_exclude_mechanism=["PLAIN"] if arguments.auth_login_only else None)
        super().__init__(handler, data_size_limit=arguments.size_limit or None,
                         tls_context=tls_context, require_starttls=False,
                         hostname="mx.loopback", timeout=120, **extra)
        self.command_log = os.path.join(arguments.maildir, "commands.log")
        Session.connections += 1
        self.greeting = arguments.greeting
        self.greeted = False
        self.offer_broken_tls = arguments.tls_broken and Session.connections == 1

    def tls_active(self):
        return self.transport is not None and self.transport.get_extra_info("sslcontext") is not None

    def _log(self, verb):
        with open(self.command_log, "a") as log:
            log.write(f"{'TLS' if self.tls_active() else 'CLEAR'} {verb}\n")

    async def smtp_EHLO(self, arg):
        self._log("EHLO")
        return await super().smtp_EHLO(arg)

    async def smtp_AUTH(self, arg):
        self._log("AUTH")
        return await super().smtp_AUTH(arg)

    async def smtp_MAIL(self, arg):
        self._log("MAIL")
        return await super().smtp_MAIL(arg)

    async def smtp_RCPT(self, arg):
        self._log("RCPT")
        return await super().smtp_RCPT(arg)

    async def smtp_QUIT(self, arg):
        self._log("QUIT")
        return await super().smtp_QUIT(arg)

    async def push(self, status):
        # The first line pushed is the greeting.
        if not self.greeted:
            self.greeted = True
            status = f"{self.greeting} {status.partition(' ')[2]}"
        await super().push(status)

    async def smtp_STARTTLS(self, arg):
        self._log("STARTTLS")
        if not self.offer_broken_tls:
            return await super().smtp_STARTTLS(arg)
        await super().push("220 Ready to start TLS")
        self.transport.write(b"this is no TLS record\r\n" * 8)


async def serve(arguments):
    tls_context = None
    if arguments.tls_cert:
        tls_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls_context.load_cert_chain(arguments.tls_cert, arguments.tls_key)
    handler = Handler(arguments, Mailbox(arguments.maildir))
    loop = asyncio.get_running_loop()
    # Implicit TLS wraps the whole connection; STARTTLS is then not offered. AUTH
    # offered in clear comes without STARTTLS, as a careless server would have it.
    session_tls = None if (arguments.implicit_tls or arguments.auth_in_clear) else tls_context
    server = await loop.create_server(lambda: Session(handler, arguments, session_tls),
                                      host=arguments.host, port=arguments.port,
                                      ssl=tls_context if arguments.implicit_tls else None)
    print(f"READY {arguments.port}", flush=True)
    async with server:
        await server.serve_forever()


def main():
    arguments = parse_arguments()
    try:
        asyncio.run(serve(arguments))
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
