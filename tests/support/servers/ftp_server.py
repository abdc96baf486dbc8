#!/usr/bin/python3
"""An FTP server on loopback for the network tests, built on pyftpdlib.

    ftp_server.py --port N --root DIR [--user NAME:PASSWORD:PERMISSIONS]...
                  [--tls-cert PEM --tls-key PEM [--tls-required]]

Prints "READY <port>" once it listens. Every user starts in DIR; PERMISSIONS are
pyftpdlib's letters ("elr" reads only, "elradfmw" may also write). With a certificate
the server offers explicit TLS (AUTH TLS, PBSZ, PROT); --tls-required refuses the
login and every data connection without it.
"""

import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", action="append", default=[])
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--tls-required", action="store_true")
    arguments = parser.parse_args()

    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    for entry in arguments.user:
        name, password, permissions = entry.split(":", 2)
        authorizer.add_user(name, password, arguments.root, perm=permissions)

    class Handler(TLS_FTPHandler if arguments.tls_cert else FTPHandler):
        pass

    if arguments.tls_cert:
        Handler.certfile = arguments.tls_cert
        Handler.keyfile = arguments.tls_key
        Handler.tls_control_required = arguments.tls_required
        Handler.tls_data_required = arguments.tls_required
    Handler.authorizer = authorizer
    Handler.permit_foreign_addresses = False
    server = FTPServer((arguments.host, arguments.port), Handler)
    print("READY %d" % server.address[1], flush=True)
    server.serve_forever()
    sys.exit(0)


if __name__ == "__main__":
    main()
