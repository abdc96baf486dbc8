#!/usr/bin/python3
"""Reads a mail message the way a standard reader does (Python's email package with
the default policy) and prints what it found as JSON, for the tests to compare.

Usage: mime_check.py MESSAGE_FILE
"""
import email
import email.policy
import email.utils
import hashlib
import json
import sys


def defects_of(part):
    found = [type(d).__name__ + ": " + str(d) for d in part.defects]
    for name, value in part.items():
        for d in getattr(value, "defects", ()):
            found.append(name + ": " + type(d).__name__ + ": " + str(d))
    return found


def addresses(msg, name):
    header = msg[name]
    if header is None:
        return None
    return [a.display_name + "|" + a.username + ("@" + a.domain if a.domain else "") for a in header.addresses]


def text_of(part):
    # The text as lines joined by "\n": the line break before a boundary or at the end of
    # the message belongs to the framing, not to the text.
    text = part.get_content().replace("\r\n", "\n")
    return text[:-1] if text.endswith("\n") else text


def summary_of_part(part):
    cte = part["Content-Transfer-Encoding"]
    entry = {
        "header_names": [name for name, _ in part.items()],
        "content_type": part.get_content_type(),
        "charset": part.get_content_charset(),
        "cte": None if cte is None else str(cte),
        "filename": part.get_filename(),
        "disposition": part.get_content_disposition(),
    }
    if part.get_content_maintype() == "text":
        entry["text"] = text_of(part)
    else:
        data = part.get_payload(decode=True) or b""
        entry["size"] = len(data)
        entry["sha256"] = hashlib.sha256(data).hexdigest()
    return entry


def main():
    with open(sys.argv[1], "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    date = msg["Date"]
    result = {
        "header_names": [name for name, _ in msg.items()],
        "headers": [[name, str(value)] for name, value in msg.items()],
        "subject": None if msg["Subject"] is None else str(msg["Subject"]),
        "from": addresses(msg, "From"),
        "to": addresses(msg, "To"),
        "date_tz": None if date is None else email.utils.parsedate_tz(str(date)),
        "message_id": None if msg["Message-ID"] is None else str(msg["Message-ID"]),
        "is_multipart": msg.is_multipart(),
        "preamble": msg.preamble,
        "epilogue": msg.epilogue,
        "defects": defects_of(msg),
        "parts": [],
    }
    if msg.is_multipart():
        for part in msg.iter_parts():
            result["parts"].append(summary_of_part(part))
            result["defects"] += defects_of(part)
    else:
        result["parts"].append(summary_of_part(msg))
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
