#!/usr/bin/env python3
"""An RFC 3161 time-stamp server on loopback for the installer test: answers each query posted to it
with openssl's time-stamp reply, signed as the openssl ts configuration CONFIG says. Prints the port
it listens on (chosen by the system), then serves until it is ended.
Usage: timestamp_server.py CONFIG"""
import http.server, subprocess, sys, tempfile, os
CONFIG = sys.argv[1]
class TimeStamps(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, 'query.tsq'), 'wb') as f:
                f.write(query)
            made = subprocess.run(['openssl', 'ts', '-reply', '-config', CONFIG, '-queryfile',
                                   os.path.join(work, 'query.tsq'), '-out', os.path.join(work, 'reply.tsr')],
                                  capture_output=True)
            if made.returncode != 0:
                sys.stderr.write(made.stderr.decode())
                self.send_error(500)
                return
            with open(os.path.join(work, 'reply.tsr'), 'rb') as f:
                reply = f.read()
        self.send_response(200)
        self.send_header('Content-Type', 'application/timestamp-reply')
        self.send_header('Content-Length', str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
server = http.server.HTTPServer(('127.0.0.1', 0), TimeStamps)
print(server.server_address[1], flush=True)
server.serve_forever()
