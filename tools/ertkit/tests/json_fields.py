#!/usr/bin/env python3
"""Test helper: validates an ertkit JSON document against the schema in the
README and prints the value of a Python expression over it (`d`), one line
per item when it is a list."""
import json
import re
import sys

readme, document, expression = sys.argv[1], sys.argv[2], sys.argv[3]
d = json.load(open(document, encoding="utf-8"))
try:
    import jsonschema
    text = open(readme, encoding="utf-8").read()
    block = re.search(r"<!-- ertkit-json-schema -->\n```json\n(.*?)```", text, re.S)
    jsonschema.validate(d, json.loads(block.group(1)))
except ImportError:
    print("(no jsonschema)", file=sys.stderr)
value = eval(expression, {"d": d})
for item in value if isinstance(value, list) else [value]:
    print(item)
