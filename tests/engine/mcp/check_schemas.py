#!/usr/bin/env python3
"""Checks each tool's input schema in a JSON array of tool definitions against the JSON
Schema 2020-12 meta-schema, and that an empty argument object satisfies it unless
--may-require follows the file's name."""
import json
import sys

from jsonschema import Draft202012Validator

failures = []
with open(sys.argv[1], encoding="utf-8") as tools_file:
    tools = json.load(tools_file)
if not tools:
    failures.append("no tools")
for tool in tools:
    schema = tool["inputSchema"]
    try:
        Draft202012Validator.check_schema(schema)
        if "--may-require" not in sys.argv[2:]:
            Draft202012Validator(schema).validate({})
        for name, prop in schema["properties"].items():
            if not prop.get("description") and name != "type":
                failures.append(f"{tool['name']}.{name}: no description")
    except Exception as error:  # noqa: BLE001 - every failure is reported
        failures.append(f"{tool['name']}: {error}")
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
