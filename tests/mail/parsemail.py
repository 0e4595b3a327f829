"""Reads one received message with Python's email package and prints what it holds
as JSON: decoded subject and sender, recipients header, and every leaf part; for an
HTML part also its texts as a mail reader places them (html.parser): the lists around
each text and the left margins of the elements around it.

usage: parsemail.py FILE.eml
"""
import email
import email.header
import email.policy
import email.utils
import hashlib
import json
import re
import sys
from html.parser import HTMLParser


def tree(part):
    if part.is_multipart():
        return "%s(%s)" % (part.get_content_type(), ",".join(tree(p) for p in part.iter_parts()))
    return part.get_content_type()


class Placement(HTMLParser):
    VOID = {"br", "img", "meta", "hr", "input", "link"}

    def __init__(self):
        super().__init__()
        self.stack = []  # (tag, margin-left px)
        self.texts = []

    def handle_starttag(self, tag, attrs):
        if tag in self.VOID:
            return
        style = dict(attrs).get("style") or ""
        m = re.search(r"margin-left\s*:\s*(-?\d+)px", style)
        self.stack.append((tag, int(m.group(1)) if m else 0))

    def handle_endtag(self, tag):
        for i in range(len(self.stack) - 1, -1, -1):
            if self.stack[i][0] == tag:
                del self.stack[i:]
                return

    def handle_data(self, data):
        text = data.strip()
        if text and not any(t in ("style", "head", "title") for t, _ in self.stack):
            self.texts.append({
                "text": text,
                "lists": sum(1 for t, _ in self.stack if t in ("ul", "ol")),
                "margin": sum(m for _, m in self.stack),
            })


def placement(html):
    parser = Placement()
    parser.feed(html)
    return parser.texts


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
        if part.get_content_type() == "text/html":
            entry["placement"] = placement(entry["text"])
        parts.append(entry)
    out = {
        "subject": str(msg["subject"]),
        "from_name": display_name(data),
        "from_addr": sender.addr_spec,
        "to": [a.addr_spec for a in msg["to"].addresses] if msg["to"] else [],
        "has_date": msg["date"] is not None,
        "date_parses": msg["date"] is not None and msg["date"].datetime is not None,
        "mime_version": str(msg["mime-version"] or ""),
        "message_id": str(msg["message-id"] or ""),
        "list_unsubscribe": str(msg["list-unsubscribe"] or ""),
        "tree": tree(msg),
        "parts": parts,
        "defects": [str(d) for d in msg.defects],
    }
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
