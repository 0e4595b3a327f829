#!/usr/bin/python3
"""Prints, as JSON, the national significant number of each Turkish number given as an argument."""
import json
import sys

import phonenumbers

out = {}
for written in sys.argv[1:]:
    try:
        out[written] = phonenumbers.national_significant_number(phonenumbers.parse(written, "TR"))
    except phonenumbers.NumberParseException as e:
        out[written] = "error: %s" % e
print(json.dumps(out))
