#!/usr/bin/env python3
"""Stands in for the engine's viewer server in the app's desktop test: prints the same
start-up line, serves the test page behind the token, lists builds through the real
engine's `history`, and stops when its standard input closes (writing "stopped" to
STANDIN_VIEWER_LOG first, so the test can tell that from being killed)."""

import http.server
import json
import os
import secrets
import subprocess
import sys
import threading
import urllib.parse

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page", "index.html")
ENGINE = os.environ["STANDIN_ENGINE"]
LOG = os.environ["STANDIN_VIEWER_LOG"]
TOKEN = secrets.token_hex(24)


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body, kind):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        address = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(address.query)
        if address.path == "/":
            if query.get("token") != [TOKEN]:
                return self.answer(403, b"forbidden", "text/plain")
            with open(PAGE, "rb") as page:
                return self.answer(200, page.read(), "text/html; charset=utf-8")
        if address.path == "/api/builds":
            if self.headers.get("X-Cogwright-Token") != TOKEN:
                return self.answer(403, b'{"error":"forbidden"}', "application/json")
            history = subprocess.run([ENGINE, "history"], capture_output=True, check=False)
            return self.answer(200, history.stdout, "application/json")
        self.answer(404, b"not found", "text/plain")


def stop_when_input_closes(server):
    sys.stdin.read()
    with open(LOG, "a") as log:
        log.write("stopped\n")
    server.shutdown()


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
port = server.server_address[1]
print(json.dumps({"port": port, "token": TOKEN, "url": f"http://127.0.0.1:{port}/?token={TOKEN}"}), flush=True)
threading.Thread(target=stop_when_input_closes, args=(server,), daemon=True).start()
server.serve_forever()
