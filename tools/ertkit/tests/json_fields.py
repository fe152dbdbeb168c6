#!/usr/bin/env python3
"""Test helper: validates an ertkit JSON document against its schema,
docs/schema/ertkit-<command>.schema.json, and prints the value of a Python
expression over it (`d`), one line per item when it is a list. Without the
jsonschema module it only checks the format version."""
import json
import os
import sys

schemas, document, expression = sys.argv[1], sys.argv[2], sys.argv[3]
d = json.load(open(document, encoding="utf-8"))
if d.get("format") != 1:
    sys.exit("format %r, not 1" % d.get("format"))
schema_file = os.path.join(schemas, "ertkit-%s.schema.json" % d.get("command"))
schema = json.load(open(schema_file, encoding="utf-8"))
try:
    import jsonschema
except ImportError:
    jsonschema = None
    print("(no jsonschema)", file=sys.stderr)
if jsonschema:
    validator = jsonschema.Draft202012Validator
    validator.check_schema(schema)
    errors = sorted(validator(schema).iter_errors(d), key=lambda e: list(e.absolute_path))
    if errors:
        sys.exit("\n".join("%s: %s" % (list(e.absolute_path), e.message) for e in errors))
value = eval(expression, {"d": d})
for item in value if isinstance(value, list) else [value]:
    print(item)
