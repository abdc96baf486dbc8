#!/usr/bin/python3
"""Writes a few DNS answers into the folder given, as starting points for fuzz_dns_message:
MX with compression, CNAME then MX, a null MX, NXDOMAIN, a truncated answer, the query."""
import os
import struct
import sys


def name(text):
    out = b''
    for label in text.split('.'):
        out += bytes([len(label)]) + label.encode()
    return out + b'\0'


def header(id_, flags, qd, an, ns=0, ar=0):
    return struct.pack('>HHHHHH', id_, flags, qd, an, ns, ar)


def question(text):
    return name(text) + struct.pack('>HH', 15, 1)


def record(owner, rtype, rdata, ttl=300):
    return owner + struct.pack('>HHIH', rtype, 1, ttl, len(rdata)) + rdata


def main(folder):
    os.makedirs(folder, exist_ok=True)
    q = question('example.test')  # its name sits at offset 12
    ptr = b'\xc0\x0c'
    seeds = {
        'query': header(0x1234, 0x0100, 1, 0) + q,
        'mx_compressed': header(0x1234, 0x8180, 1, 2) + q
        + record(ptr, 15, struct.pack('>H', 10) + b'\x04mail' + ptr)
        + record(ptr, 15, struct.pack('>H', 20) + b'\x06backup' + ptr),
        'cname_then_mx': header(7, 0x8180, 1, 2) + q
        + record(ptr, 5, name('alias.example.net'))
        + record(name('alias.example.net'), 15, struct.pack('>H', 5) + name('mx.example.net')),
        'null_mx': header(9, 0x8180, 1, 1) + q + record(ptr, 15, b'\0\0\0'),
        'nxdomain': header(9, 0x8183, 1, 0, 1) + q
        + record(ptr, 6, name('ns.example.test') + name('root.example.test') + bytes(20)),
        'truncated': header(9, 0x8380, 1, 0) + q,
        'with_a_record': header(9, 0x8180, 1, 1, 0, 1) + q + record(ptr, 1, bytes([192, 0, 2, 1]))
        + b'\0' + struct.pack('>HHIH', 41, 1232, 0, 0),
    }
    for key, data in seeds.items():
        with open(os.path.join(folder, key), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main(sys.argv[1])
