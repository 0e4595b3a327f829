"""Reads one received message with Python's email package and prints what it holds
as JSON: decoded subject and sender, recipients header, and every leaf part.

usage: parsemail.py FILE.eml
"""
import email
import email.header
import email.policy
import email.utils
import hashlib
import json
import sys


def tree(part):
    if part.is_multipart():
        return "%s(%s)" % (part.get_content_type(), ",".join(tree(p) for p in part.iter_parts()))
    return part.get_content_type()


def display_name(data):
    # The header registry's phrase parser puts a blank between adjacent encoded words,
    # which RFC 2047 says to drop; the classic decoder follows the RFC.
    raw = email.message_from_bytes(data, policy=email.policy.compat32)["from"] or ""
    name, _ = email.utils.parseaddr(str(raw).replace("\r\n", ""))
    return str(email.header.make_header(email.header.decode_header(name)))


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    msg = email.message_from_bytes(data, policy=email.policy.default)
    sender = msg["from"].addresses[0]
    parts = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        raw = part.get_payload(decode=True) or b""
        entry = {
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "disposition": part.get_content_disposition(),
            "filename": part.get_filename(),
            "content_id": part.get("Content-ID"),
            "size": len(raw),
            "sha256": hashlib.sha256(raw).hexdigest(),
        }
        if part.get_content_maintype() == "text":
            entry["text"] = part.get_content()
        parts.append(entry)
    out = {
        "subject": str(msg["subject"]),
        "from_name": display_name(data),
        "from_addr": sender.addr_spec,
        "to": [a.addr_spec for a in msg["to"].addresses] if msg["to"] else [],
        "has_date": msg["date"] is not None,
        "tree": tree(msg),
        "parts": parts,
        "defects": [str(d) for d in msg.defects],
    }
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
