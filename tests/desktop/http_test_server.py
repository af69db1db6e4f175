#!/usr/bin/env python3
"""An HTTP server on 127.0.0.1 that misbehaves on request, for the HTTP adapter tests.

Listens on a free port and, for the same paths over TLS (the certificate http_test_cert.pem
beside this file, for 127.0.0.1), on another; prints both as one line "PORTS <http> <https>",
and exits when its standard input closes. Paths:
  /body                  200 with BODY
  /delay/<ms>            BODY after <ms> milliseconds
  /stall                 reads the request and never answers
  /trickle/<ms>          announces 1000 bytes, sends one every <ms> milliseconds
  /status/<code>         that status, with a short body
  /short/<announced>/<sent>   announces <announced> bytes, sends <sent>, closes
  /large/<size>/<chunk>  <size> bytes with Content-Length, written <chunk> bytes at a time
  /chunked/<size>/<chunk>     <size> bytes in chunked encoding (no Content-Length)
  /redirect/<path...>    302 to /<path...>
  /goto/<code>?to=<loc>  that redirect status with Location <loc> (none without "to")
  /hops/<n>              302 to the relative "<n-1>", down to /hops/0 which is BODY
  /loop                  302 to itself
  /echo<anything>        the raw request target, as the server received it
  /conn                  the client's port, which tells its connections apart
  /conn/close            the same with "Connection: close", keeping the connection open
  /conn/http10           the same as HTTP/1.0, keeping the connection open
  /conn/http10-keep-alive     HTTP/1.0 with "Connection: keep-alive"
  /conn/delay/<ms>       the client's port after <ms> milliseconds
  /until-close           BODY with neither length nor chunks, ended by closing
  /reset/<sent>          <sent> bytes with neither length nor chunks, then a connection reset
  /lengths/<a>/<b>/<sent>     two Content-Length fields, <a> and <b>, and <sent> bytes
  /chunked-cut/<sent>    a chunk of <sent> bytes, then closes before the last chunk
  /drop-next             the client's port; the next request on the connection is read and the
                         connection closed without a byte of answer
  /drop-next/partial     the same, but the next answer is cut off after its head
  /trailers              "hello world" in chunks with an extension and trailer fields
  /interim               BODY after two interim answers (100 and 103)
  /empty/<code>          that status with no body and no length (204, 304)
  /big-head/<bytes>      a header field of that many bytes
  /garbage               an answer that is no HTTP
  /bad-chunk             a chunked answer with a malformed chunk size
  /bad-chunk-end         a chunk whose data is not followed by CRLF
"""

import os
import select
import socket
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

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

    def handle(self):
        if isinstance(self.request, ssl.SSLSocket):
            # In this connection's thread, so that a client that never shakes hands stalls no one.
            try:
                self.request.do_handshake()
            except (ssl.SSLError, OSError):
                return
        super().handle()

    def handle_one_request(self):
        mode = getattr(self, "drop_next", None)
        if mode is None:
            super().handle_one_request()
            return
        # Read the whole request, so that closing sends FIN rather than a reset.
        while self.rfile.readline(65537) not in (b"\r\n", b"\n", b""):
            pass
        if mode == "partial":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc")
            self.wfile.flush()
        self.close_connection = True

    def port_body(self):
        return str(self.client_address[1]).encode()

    def raw(self, data, keep_open=True):
        self.wfile.write(data)
        self.wfile.flush()
        self.close_connection = not keep_open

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
            elif kind == "conn":
                self.conn(args)
            elif kind == "drop-next":
                self.send_body(self.port_body(), content_type="text/plain")
                self.drop_next = args[0] if args else "all"
            elif kind == "until-close":
                self.send_response(200)
                self.end_headers()
                self.raw(BODY, keep_open=False)
            elif kind == "reset":
                self.send_response(200)
                self.end_headers()
                self.wfile.write(pattern(int(args[0])))
                self.wfile.flush()
                # Linger 0: closing sends a reset instead of the end of the stream. Closed here,
                # before the server's own shutdown could send the end first.
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                           struct.pack("ii", 1, 0))
                self.connection.close()
                self.close_connection = True
            elif kind == "lengths":
                self.send_response(200)
                self.send_header("Content-Length", args[0])
                self.send_header("Content-Length", args[1])
                self.end_headers()
                self.raw(pattern(int(args[2])))
            elif kind == "chunked-cut":
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                sent = int(args[0])
                self.raw(b"%x\r\n%s\r\n" % (sent, pattern(sent)), keep_open=False)
            elif kind == "trailers":
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.send_header("Trailer", "X-Check, X-More")
                self.end_headers()
                self.raw(b"5;name=value\r\nhello\r\n6\r\n world\r\n0\r\nX-Check: 1\r\n"
                         b"X-More: 2\r\n\r\n")
            elif kind == "interim":
                self.raw(b"HTTP/1.1 100 Continue\r\n\r\n"
                         b"HTTP/1.1 103 Early Hints\r\nLink: </body>; rel=preload\r\n\r\n")
                self.send_body(BODY)
            elif kind == "empty":
                self.send_response(int(args[0]))
                self.end_headers()
            elif kind == "big-head":
                self.send_response(200)
                self.send_header("X-Big", "x" * int(args[0]))
                self.send_header("Content-Length", str(len(BODY)))
                self.end_headers()
                self.raw(BODY)
            elif kind == "garbage":
                self.raw(b"SSH-2.0-nothing like it\r\n\r\n", keep_open=False)
            elif kind == "bad-chunk":
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                self.raw(b"zz\r\nhello\r\n0\r\n\r\n", keep_open=False)
            elif kind == "bad-chunk-end":
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                self.raw(b"5\r\nhelloXX\r\n0\r\n\r\n", keep_open=False)
            elif kind == "goto":
                to = parse_qs(urlsplit(self.path).query).get("to")
                self.send_response(int(args[0]))
                if to:
                    self.send_header("Location", to[0])
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif kind == "hops":
                n = int(args[0])
                if n == 0:
                    self.send_body(BODY)
                else:
                    self.send_response(302)
                    self.send_header("Location", str(n - 1))
                    self.send_header("Content-Length", "0")
                    self.end_headers()
            elif kind == "loop":
                self.send_response(302)
                self.send_header("Location", "/loop")
                self.send_header("Content-Length", "0")
                self.end_headers()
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

    def conn(self, args):
        variant = args[0] if args else ""
        body = self.port_body()
        if variant == "delay":
            time.sleep(int(args[1]) / 1000.0)
        if variant in ("http10", "http10-keep-alive"):
            head = b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n" % len(body)
            if variant == "http10-keep-alive":
                head += b"Connection: keep-alive\r\n"
            self.raw(head + b"\r\n" + body)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        if variant == "close":
            self.send_header("Connection", "close")
        self.end_headers()
        self.raw(body)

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
    here = os.path.dirname(os.path.abspath(__file__))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(here, "http_test_cert.pem"),
                            os.path.join(here, "http_test_key.pem"))
    tls = Server(("127.0.0.1", 0), Handler)
    tls.socket = context.wrap_socket(tls.socket, server_side=True, do_handshake_on_connect=False)
    # One line, written at once: the test reads nothing else from us.
    print("PORTS %d %d" % (server.server_address[1], tls.server_address[1]), flush=True)
    threading.Thread(target=tls.serve_forever, daemon=True).start()
    threading.Thread(target=exit_with_parent, daemon=True).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
