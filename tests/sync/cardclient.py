#!/usr/bin/env python3
"""A second CardDAV client for the tests, independent of the program: plain WebDAV requests
with urllib and cards read and written by vobject, as a telephone would.

  cardclient.py URL USER PASSWORD list                 every card as one JSON line
  cardclient.py URL USER PASSWORD get NAME            one card by its name
  cardclient.py URL USER PASSWORD put NAME FILE        a new card (If-None-Match: *)
  cardclient.py URL USER PASSWORD edit UID PROP VALUE  sets one property of the card with UID
  cardclient.py URL USER PASSWORD delete UID
"""
import base64
import json
import sys
import urllib.error
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

import vobject

DAV = "{DAV:}"


def request(method, url, user, password, body=None, headers=None):
    req = urllib.request.Request(url, data=body, method=method)
    token = base64.b64encode(f"{user}:{password}".encode()).decode()
    req.add_header("Authorization", "Basic " + token)
    for k, v in (headers or {}).items():
        req.add_header(k, v)
    try:
        with urllib.request.urlopen(req, timeout=60) as r:
            return r.status, r.read(), r.headers
    except urllib.error.HTTPError as e:
        return e.code, e.read(), e.headers


def members(url, user, password):
    body = b'<?xml version="1.0"?><D:propfind xmlns:D="DAV:"><D:prop><D:getetag/></D:prop></D:propfind>'
    status, data, _ = request("PROPFIND", url, user, password, body, {"Depth": "1"})
    if status != 207:
        sys.exit(f"PROPFIND {status}")
    own = urllib.parse.urlparse(url).path
    out = []
    for resp in ET.fromstring(data).iter(DAV + "response"):
        href = resp.find(DAV + "href").text
        if href.rstrip("/") == own.rstrip("/"):
            continue
        etag = resp.find(".//" + DAV + "getetag")
        out.append((urllib.parse.urljoin(url, href), etag.text if etag is not None else None))
    return out


def cards(url, user, password):
    for href, etag in members(url, user, password):
        status, data, headers = request("GET", href, user, password)
        if status != 200:
            continue
        yield href, headers.get("ETag"), data.decode("utf-8")


def describe(text):
    card = vobject.readOne(text)
    out = {}
    for child in card.getChildren():
        name = child.name.upper()
        if name in ("BEGIN", "END"):
            continue
        value = child.value
        if name == "N":
            value = [value.family, value.given]
        elif name == "ADR":
            value = [value.street, value.city, value.region, value.code, value.country]
        elif name == "ORG" or name == "CATEGORIES":
            value = list(value)
        elif not isinstance(value, str):
            value = str(value)
        if name == "TEL":
            types = child.params.get("TYPE", [])
            value = {"number": value, "type": ",".join(t.upper() for t in types)}
        out.setdefault(name, []).append(value)
    return out


def find(url, user, password, uid):
    for href, etag, text in cards(url, user, password):
        if vobject.readOne(text).uid.value == uid:
            return href, etag, text
    sys.exit(f"no card {uid}")


def main():
    url, user, password, command = sys.argv[1:5]
    args = sys.argv[5:]
    if not url.endswith("/"):
        url += "/"
    if command == "list":
        for href, etag, text in cards(url, user, password):
            print(json.dumps({"href": urllib.parse.urlparse(href).path, "props": describe(text)}, ensure_ascii=False))
    elif command == "get":
        status, data, _ = request("GET", url + args[0], user, password)
        if status != 200:
            sys.exit(f"GET {status}")
        print(json.dumps({"href": args[0], "props": describe(data.decode("utf-8"))}, ensure_ascii=False))
    elif command == "put":
        with open(args[1], "rb") as f:
            body = f.read()
        vobject.readOne(body.decode("utf-8"))  # a card the tests write is a valid one
        status, _, _ = request("PUT", url + args[0], user, password, body,
                               {"Content-Type": "text/vcard", "If-None-Match": "*"})
        sys.exit(0 if status in (201, 204) else f"PUT {status}")
    elif command == "edit":
        href, etag, text = find(url, user, password, args[0])
        card = vobject.readOne(text)
        prop = args[1].lower()
        for old in list(card.contents.get(prop, [])):
            card.remove(old)
        if prop == "n":
            family, given = args[2].split(";", 1)
            card.add("n").value = vobject.vcard.Name(family=family, given=given)
        elif prop in ("org", "categories"):
            card.add(prop).value = [args[2]]
        else:
            card.add(prop).value = args[2]
        status, _, _ = request("PUT", href, user, password, card.serialize().encode("utf-8"),
                               {"Content-Type": "text/vcard", "If-Match": etag})
        sys.exit(0 if status in (201, 204) else f"PUT {status}")
    elif command == "delete":
        href, etag, _ = find(url, user, password, args[0])
        status, _, _ = request("DELETE", href, user, password, None, {"If-Match": etag})
        sys.exit(0 if status in (200, 204) else f"DELETE {status}")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
