#!/usr/bin/python3
"""An FTP server on loopback for the network tests, built on pyftpdlib.

    ftp_server.py --port N --root DIR [--user NAME:PASSWORD:PERMISSIONS]...

Prints "READY <port>" once it listens. Every user starts in DIR; PERMISSIONS are
pyftpdlib's letters ("elr" reads only, "elradfmw" may also write).
"""

import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", action="append", default=[])
    arguments = parser.parse_args()

    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    for entry in arguments.user:
        name, password, permissions = entry.split(":", 2)
        authorizer.add_user(name, password, arguments.root, perm=permissions)

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.permit_foreign_addresses = False
    server = FTPServer((arguments.host, arguments.port), Handler)
    print("READY %d" % server.address[1], flush=True)
    server.serve_forever()
    sys.exit(0)


if __name__ == "__main__":
    main()
