#!/usr/bin/env python3
"""A stand-in MCP server for the connection test: answers initialize and tools/list, one
line each, echoing the request's id. Its arguments choose how it behaves:
  version=V    the version it reports (1.4.0 by default)
  tools=N      how many tools it lists (3 by default)
  no-tools     answers initialize only
  silent       never answers and never exits
  record=FILE  writes its arguments to FILE, one a line
  started=FILE appends a line to FILE each time it starts
"""
import json
import sys
import time

version, tools, answer_tools = "1.4.0", 3, True
for argument in sys.argv[1:]:
    if argument.startswith("version="):
        version = argument[len("version="):]
    elif argument.startswith("tools="):
        tools = int(argument[len("tools="):])
    elif argument == "no-tools":
        answer_tools = False
    elif argument == "silent":
        while True:
            time.sleep(60)
    elif argument.startswith("started="):
        with open(argument[len("started="):], "a") as started:
            started.write("started\n")
    elif argument.startswith("record="):
        with open(argument[len("record="):], "w") as record:
            record.write("\n".join(sys.argv[1:]) + "\n")

for line in sys.stdin:
    try:
        request = json.loads(line)
    except ValueError:
        continue
    if not isinstance(request, dict) or "id" not in request:
        continue
    method = request.get("method")
    if method == "initialize":
        result = {"protocolVersion": "2025-06-18", "capabilities": {"tools": {}},
                  "serverInfo": {"name": "stand-in", "version": version}}
    elif method == "tools/list" and answer_tools:
        result = {"tools": [{"name": "tool_%d" % i, "inputSchema": {"type": "object"}} for i in range(tools)]}
    else:
        continue
    print(json.dumps({"jsonrpc": "2.0", "id": request["id"], "result": result}), flush=True)
