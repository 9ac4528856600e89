#!/usr/bin/env python3
"""A small HTTP server on loopback for the notification tests.

Records each request as req-<n>.json (method, path, headers in order) and req-<n>.body (the
body's bytes) in --out, answers --status (default 200), or with --hang never answers.
Prints "PORT <n>" once it listens."""
import argparse
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--out", required=True)
parser.add_argument("--status", type=int, default=200)
parser.add_argument("--hang", action="store_true")
args = parser.parse_args()

lock = threading.Lock()
count = [0]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        with lock:
            count[0] += 1
            n = count[0]
        base = os.path.join(args.out, "req-%d" % n)
        with open(base + ".body", "wb") as f:
            f.write(body)
        with open(base + ".json.tmp", "w") as f:
            json.dump({"method": self.command, "path": self.path,
                       "headers": [[k, v] for k, v in self.headers.items()]}, f)
        os.rename(base + ".json.tmp", base + ".json")
        if args.hang:
            time.sleep(120)
            return
        self.send_response(args.status)
        self.send_header("Content-Length", "0")
        self.end_headers()


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("PORT %d" % server.server_address[1], flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    sys.exit(0)
