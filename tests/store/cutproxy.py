#!/usr/bin/python3
"""A TCP proxy for the tests that cuts a database connection right after the server got
its COMMIT, before the answer can come back.

cutproxy.py PORT   forwards 127.0.0.1:<own port> to 127.0.0.1:PORT; prints "port N", then
                   "cut" once it has cut a connection (only the first COMMIT is cut).
cutproxy.py PORT hang   forwards everything until a line "hang" comes on standard input;
                   from then on the server's answers go nowhere, as from a stopped server.
"""
import socket
import sys
import threading
import time

target = int(sys.argv[1])
hanging = len(sys.argv) > 2 and sys.argv[2] == "hang"
hung = threading.Event()
state = {"armed": not hanging}
lock = threading.Lock()


def pump(source, sink, watch, held):
    try:
        while True:
            data = source.recv(65536)
            if not data or (not watch and held.is_set()):
                break
            if not watch and hung.is_set():
                continue
            cut = False
            if watch and b"COMMIT" in data:
                with lock:
                    cut = state["armed"]
                    state["armed"] = False
                if cut:
                    held.set()  # the answer never goes back
            sink.sendall(data)
            if cut:
                time.sleep(0.5)  # the server commits meanwhile
                print("cut", flush=True)
                break
    except OSError:
        pass
    for s in (source, sink):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        s.close()


def wait_for_hang():
    for line in sys.stdin:
        if line.strip() == "hang":
            hung.set()
            print("hung", flush=True)


if hanging:
    threading.Thread(target=wait_for_hang, daemon=True).start()
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(f"port {listener.getsockname()[1]}", flush=True)
while True:
    client, _ = listener.accept()
    server = socket.create_connection(("127.0.0.1", target))
    held = threading.Event()
    threading.Thread(target=pump, args=(client, server, True, held), daemon=True).start()
    threading.Thread(target=pump, args=(server, client, False, held), daemon=True).start()
