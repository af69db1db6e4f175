#!/usr/bin/env python3
"""An HTTP server on 127.0.0.1 that misbehaves on request, for the HTTP adapter tests.

Listens on a free port, prints "PORT <n>" on its first line, and exits when its standard input
closes. Paths:
  /body                  200 with BODY
  /delay/<ms>            BODY after <ms> milliseconds
  /stall                 reads the request and never answers
  /trickle/<ms>          announces 1000 bytes, sends one every <ms> milliseconds
  /status/<code>         that status, with a short body
  /short/<announced>/<sent>   announces <announced> bytes, sends <sent>, closes
  /large/<size>/<chunk>  <size> bytes with Content-Length, written <chunk> bytes at a time
  /chunked/<size>/<chunk>     <size> bytes in chunked encoding (no Content-Length)
  /redirect/<path...>    302 to /<path...>
  /echo<anything>        the raw request target, as the server received it
"""

import os
import select
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BODY = "hello 你好\n".encode("utf-8")


def pattern(size):
    """Bytes whose values depend on their position, so a wrong offset shows."""
    return bytes((i * 7 + 3) % 251 for i in range(size))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Without this every answer waits ~40 ms for the client's delayed ACK.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def send_body(self, body, status=200, content_type="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parts = self.path.split("?")[0].strip("/").split("/")
        kind, args = parts[0], parts[1:]
        try:
            if self.path.startswith("/echo"):
                self.send_body(self.path.encode("latin-1"), content_type="text/plain")
            elif kind == "body":
                self.send_body(BODY, content_type="text/plain; charset=utf-8")
            elif kind == "delay":
                time.sleep(int(args[0]) / 1000.0)
                self.send_body(BODY)
            elif kind == "stall":
                self.stall()
            elif kind == "trickle":
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                for _ in range(1000):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(int(args[0]) / 1000.0)
            elif kind == "status":
                code = int(args[0])
                self.send_body(("status %d\n" % code).encode(), status=code)
            elif kind == "short":
                announced, sent = int(args[0]), int(args[1])
                self.send_response(200)
                self.send_header("Content-Length", str(announced))
                self.end_headers()
                self.wfile.write(pattern(sent))
                self.wfile.flush()
                self.close_connection = True
            elif kind == "large":
                self.large(int(args[0]), int(args[1]), chunked=False)
            elif kind == "chunked":
                self.large(int(args[0]), int(args[1]), chunked=True)
            elif kind == "redirect":
                self.send_response(302)
                self.send_header("Location", "/" + "/".join(args))
                self.send_header("Content-Length", "0")
                self.end_headers()
            else:
                self.send_body(b"no such path\n", status=404)
        except (BrokenPipeError, ConnectionResetError):
            # The client gave up (cancel, time-out, limit): that is what some tests do.
            self.close_connection = True

    def stall(self):
        # Hold the connection open without a byte until the client closes it.
        while True:
            ready, _, _ = select.select([self.connection], [], [], 1.0)
            if ready and not self.connection.recv(4096):
                break
        self.close_connection = True

    def large(self, size, chunk, chunked):
        data = pattern(size)
        self.send_response(200)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(size))
        self.end_headers()
        for start in range(0, size, chunk):
            piece = data[start:start + chunk]
            if chunked:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            else:
                self.wfile.write(piece)
            self.wfile.flush()
            # A pause between pieces so the client sees them arrive one by one.
            time.sleep(0.005)
        if chunked:
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()


class Server(ThreadingHTTPServer):
    daemon_threads = True


def exit_with_parent():
    # The test holds our standard input open; when it ends, even by a crash, so do we.
    sys.stdin.buffer.read()
    os._exit(0)


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    threading.Thread(target=exit_with_parent, daemon=True).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
