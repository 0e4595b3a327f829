"""Reads and writes contact files with other programs' readers, for the contact format tests.

readcontacts.py xlsx PATH        the first sheet's cells (value, type) and column widths, by openpyxl
readcontacts.py vcf PATH         every card as vobject parses it
readcontacts.py csv PATH         the rows as Python's csv module reads them, and whether a BOM leads
readcontacts.py makevcf PATH     writes the cards given as JSON on stdin with vobject
readcontacts.py makecsv PATH ENCODING DELIMITER   writes the rows given as JSON on stdin with csv
"""
import csv
import json
import sys


def xlsx(path):
    import openpyxl
    wb = openpyxl.load_workbook(path)
    sh = wb.worksheets[0]
    rows = [[[c.value, c.data_type, c.number_format, bool(c.font and c.font.b)] for c in row]
            for row in sh.iter_rows()]
    widths = {k: v.width for k, v in sh.column_dimensions.items()}
    return {"sheets": wb.sheetnames, "rows": rows, "widths": widths}


def xlsx_size(path):
    import openpyxl
    wb = openpyxl.load_workbook(path, read_only=True)
    sh = wb.worksheets[0]
    last = None
    count = 0
    for row in sh.iter_rows(values_only=True):
        count += 1
        last = list(row)
    return {"rows": count, "last": last}


def vcf(path):
    import vobject
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    cards = []
    for card in vobject.readComponents(text, validate=True):
        out = {"version": card.version.value}
        out["fn"] = card.fn.value
        n = card.n.value
        out["n"] = [n.family, n.given, n.additional, n.prefix, n.suffix]
        out["org"] = card.org.value if hasattr(card, "org") else None
        out["tel"] = [[sorted(t.params.get("TYPE", [])), t.value] for t in card.contents.get("tel", [])]
        out["email"] = [e.value for e in card.contents.get("email", [])]
        out["url"] = [u.value for u in card.contents.get("url", [])]
        out["adr"] = [[a.value.box, a.value.extended, a.value.street, a.value.city, a.value.region,
                       a.value.code, a.value.country] for a in card.contents.get("adr", [])]
        out["categories"] = card.categories.value if hasattr(card, "categories") else None
        out["x"] = {k: [v.value for v in vs] for k, vs in card.contents.items() if k.startswith("x-")}
        cards.append(out)
    lines = text.split("\r\n")
    longest = max(len(line.encode("utf-8")) for line in lines)
    return {"cards": cards, "longest_line_octets": longest, "lf_only": "\n" in text.replace("\r\n", "")}


def read_csv(path):
    with open(path, "rb") as f:
        raw = f.read()
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f))
    return {"bom": raw.startswith(b"\xef\xbb\xbf"), "rows": rows}


def makevcf(path):
    import vobject
    cards = json.load(sys.stdin)
    out = []
    for c in cards:
        card = vobject.vCard()
        card.add("n").value = vobject.vcard.Name(family=c.get("family", ""), given=c.get("given", ""))
        card.add("fn").value = c["fn"]
        if "org" in c:
            card.add("org").value = [c["org"]]
        for types, number in c.get("tel", []):
            t = card.add("tel")
            t.value = number
            t.type_param = types
        for e in c.get("email", []):
            card.add("email").value = e
        if "categories" in c:
            card.add("categories").value = c["categories"]
        if "adr" in c:
            card.add("adr").value = vobject.vcard.Address(**c["adr"])
        out.append(card.serialize())
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("".join(out))


def makecsv(path, encoding, delimiter):
    rows = json.load(sys.stdin)
    with open(path, "w", encoding=encoding, newline="") as f:
        csv.writer(f, delimiter=delimiter).writerows(rows)


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "xlsx":
        print(json.dumps(xlsx(sys.argv[2]), ensure_ascii=True))
    elif mode == "xlsxsize":
        print(json.dumps(xlsx_size(sys.argv[2]), ensure_ascii=True))
    elif mode == "vcf":
        print(json.dumps(vcf(sys.argv[2]), ensure_ascii=True))
    elif mode == "csv":
        print(json.dumps(read_csv(sys.argv[2]), ensure_ascii=True))
    elif mode == "makevcf":
        makevcf(sys.argv[2])
    elif mode == "makecsv":
        makecsv(sys.argv[2], sys.argv[3], sys.argv[4])
