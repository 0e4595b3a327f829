"""Reads a workbook with xlrd and prints what it found as JSON, for the export tests.

readxls.py book PATH           sheets, every cell as [type, text], and xlrd's warnings
readxls.py digest PATH         the same with the cells of the first sheet as one SHA-256:
                               rows joined by 0x1E, cells by 0x1F, each cell "type:text"
readxls.py stream PATH NAME    size and SHA-256 of one stream of a compound file
"""
import hashlib
import io
import json
import sys

import xlrd
import xlrd.compdoc


def open_book(path, log):
    return xlrd.open_workbook(path, logfile=log, verbosity=1, formatting_info=True)


def complaints(log):
    # At this verbosity xlrd also reports what it found; only its warnings and notes count.
    words = ("***", "WARNING", "ERROR", "inconsisten", "mismatch")
    return "".join(line + "\n" for line in log.getvalue().splitlines() if any(w in line for w in words))


def rows_of(sh):
    return [[[sh.cell_type(r, c), sh.cell_value(r, c)] for c in range(sh.ncols)] for r in range(sh.nrows)]


def book(path, digest):
    log = io.StringIO()
    wb = open_book(path, log)
    sheets = []
    for sh in wb.sheets():
        entry = {"name": sh.name, "nrows": sh.nrows, "ncols": sh.ncols}
        rows = rows_of(sh)
        if digest:
            text = "\x1e".join("\x1f".join("%d:%s" % (t, v) for t, v in row) for row in rows)
            entry["sha256"] = hashlib.sha256(text.encode("utf-8")).hexdigest()
        else:
            entry["rows"] = rows
        sheets.append(entry)
    return {"log": complaints(log), "codepage": wb.codepage, "biff": wb.biff_version, "sheets": sheets}


def stream(path, name):
    log = io.StringIO()
    with open(path, "rb") as f:
        doc = xlrd.compdoc.CompDoc(f.read(), logfile=log)
    data = doc.get_named_stream(name)
    return {"log": complaints(log), "size": len(data), "sha256": hashlib.sha256(data).hexdigest()}


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "stream":
        out = stream(sys.argv[2], sys.argv[3])
    else:
        out = book(sys.argv[2], mode == "digest")
    sys.stdout.write(json.dumps(out, ensure_ascii=True))
