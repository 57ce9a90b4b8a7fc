#!/usr/bin/python3
"""An HTTP CONNECT proxy on 127.0.0.1, as a campus network has, that says
who went through it; or a server that never answers, as a revocation server
behind a firewall that drops everything looks to a client; or one that serves
a proxy auto-config script.

  connect_proxy.py [--answer CODE | --silent | --serve FILE] [--port N]

Prints "port N" once it listens on port N, then one line for each request
it receives: "CONNECT host:port" (or the request's first line). By default
it makes the tunnel, to this computer only; --answer CODE answers each
CONNECT with that status (407 asks for a password) and closes; --silent
accepts, reads and never answers; --serve FILE answers every request with
FILE as a proxy auto-config script. It runs until killed.
"""

import argparse
import socket
import threading

REASONS = {403: "Forbidden", 407: "Proxy Authentication Required", 502: "Bad Gateway"}


def relay(source, target):
    try:
        while data := source.recv(65536):
            target.sendall(data)
    except OSError:
        pass
    for sock in (source, target):
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(client, args, lock):
    try:
        tunnel(client, args, lock)
    except OSError:
        pass  # the client went away
    client.close()


def tunnel(client, args, lock):
    head = b""
    while b"\r\n\r\n" not in head:
        data = client.recv(4096)
        if not data:
            return
        head += data
    first = head.split(b"\r\n", 1)[0].decode("latin-1")
    words = first.split()
    with lock:
        print(" ".join(words[:2]), flush=True)
    if args.silent:
        while client.recv(4096):
            pass
        return
    if args.serve:
        with open(args.serve, "rb") as script:
            body = script.read()
        client.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
                       b"Content-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(body), body))
        return
    if args.answer:
        reason = REASONS.get(args.answer, "Refused")
        ask = 'Proxy-Authenticate: Basic realm="campus"\r\n' if args.answer == 407 else ""
        client.sendall(f"HTTP/1.1 {args.answer} {reason}\r\n{ask}"
                       "Content-Length: 0\r\nConnection: close\r\n\r\n".encode())
        return
    target = words[1] if len(words) > 1 and words[0] == "CONNECT" else ""
    host, _, port = target.rpartition(":")
    if host not in ("localhost", "127.0.0.1") or not port.isdigit():
        client.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
        return
    try:
        server = socket.create_connection(("127.0.0.1", int(port)))
    except OSError:
        client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
        return
    client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    threading.Thread(target=relay, args=(server, client), daemon=True).start()
    relay(client, server)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--answer", type=int, default=0)
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--serve")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(64)
    print(f"port {listener.getsockname()[1]}", flush=True)
    lock = threading.Lock()
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, args, lock), daemon=True).start()


if __name__ == "__main__":
    main()
