#!/usr/bin/python3
"""Prints a JSON summary of a stored message, read with Python's email package."""
import email
import email.policy
import email.utils
import hashlib
import json
import sys

raw = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(raw, policy=email.policy.default)
parts = []
for part in msg.walk():
    if part.is_multipart():
        continue
    payload = part.get_payload(decode=True) or b''
    entry = {
        'type': part.get_content_type(),
        'disposition': part.get_content_disposition(),
        'filename': part.get_filename(),
        'charset': part.get_content_charset(),
        'cte': str(part.get('Content-Transfer-Encoding', '')),
        'sha256': hashlib.sha256(payload).hexdigest(),
        'size': len(payload),
    }
    if part.get_content_maintype() == 'text':
        entry['text'] = part.get_content()
    parts.append(entry)
date = email.utils.parsedate_tz(msg['Date'] or '')
print(json.dumps({
    'header_names': [k for k, _ in msg.items()],
    'from': str(msg['From']),
    'to': str(msg['To']),
    'subject': str(msg['Subject']),
    'message_id': str(msg['Message-ID'] or ''),
    'date_zone': None if not date else date[9],
    'multipart': msg.is_multipart(),
    'raw_lines': raw.decode('latin-1').split('\r\n'),
    'parts': parts,
}))
