#!/usr/bin/python3
"""A database server impostor for the tests: speaks just enough of the PostgreSQL protocol
to offer TLS with the certificate it is given and then ask for the password in clear.

impostorpg.py CERT KEY   prints "port N", then one line per connection: "password TEXT"
                         when a client sent its password, "refused" when it went away first.
"""
import socket
import ssl
import struct
import sys


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def serve(conn, context):
    while True:
        length, code = struct.unpack("!II", read_exact(conn, 8))
        if code == 80877103:  # TLS asked for: offered
            conn.sendall(b"S")
            conn = context.wrap_socket(conn, server_side=True)
            break
        if code == 80877104:  # GSS encryption: declined
            conn.sendall(b"N")
            continue
        read_exact(conn, length - 8)  # a startup without TLS
        break
    length = struct.unpack("!I", read_exact(conn, 4))[0]
    read_exact(conn, length - 4)
    conn.sendall(b"R" + struct.pack("!II", 8, 3))  # a clear-text password, please
    kind = read_exact(conn, 1)
    length = struct.unpack("!I", read_exact(conn, 4))[0]
    body = read_exact(conn, length - 4)
    if kind == b"p":
        return "password " + body.rstrip(b"\0").decode("utf-8", "replace")
    return "refused"


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(f"port {listener.getsockname()[1]}", flush=True)
    while True:
        conn, _ = listener.accept()
        try:
            outcome = serve(conn, context)
        except (EOFError, OSError, ssl.SSLError):
            outcome = "refused"
        print(outcome, flush=True)
        conn.close()


main()
