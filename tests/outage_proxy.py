#!/usr/bin/python3
"""A TCP relay on 127.0.0.1 between a client and a server, which a test can
take down for a while, as a network outage does.

  outage_proxy.py TARGET_PORT

Prints "port N" once it listens on port N. Then reads commands on standard
input, one a line:
  outage MS   resets every open connection and prints "down"; for the first
              half of MS it accepts and resets each new connection, for the
              second half nothing listens (connections are refused); then it
              listens again and prints "up"
End of input ends it.
"""

import selectors
import socket
import struct
import sys
import time


def reset(sock):
    # A close with a zero linger time sends RST instead of FIN.
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


class Proxy:
    def __init__(self, target_port):
        self.target = ("127.0.0.1", target_port)
        self.selector = selectors.DefaultSelector()
        self.peers = {}  # socket -> the socket at the other end of its pair
        self.listener = None
        self.port = 0
        self.resetting_until = 0.0  # accepted connections are reset before this
        self.refusing_until = 0.0  # nothing listens before this
        self.listen()
        self.selector.register(sys.stdin, selectors.EVENT_READ, "command")

    def listen(self):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", self.port))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.selector.register(self.listener, selectors.EVENT_READ, "accept")

    def say(self, text):
        sys.stdout.write(text + "\n")
        sys.stdout.flush()

    def drop_pair(self, sock):
        other = self.peers.pop(sock, None)
        for s in (sock, other):
            if s is None:
                continue
            self.peers.pop(s, None)
            try:
                self.selector.unregister(s)
            except (KeyError, ValueError):
                pass
            reset(s)

    def accept(self):
        client, _ = self.listener.accept()
        if time.monotonic() < self.resetting_until:
            reset(client)
            return
        try:
            server = socket.create_connection(self.target, timeout=5)
        except OSError:
            reset(client)
            return
        for s in (client, server):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.selector.register(s, selectors.EVENT_READ, "relay")
        self.peers[client] = server
        self.peers[server] = client

    def relay(self, sock):
        try:
            data = sock.recv(65536)
        except OSError:
            data = b""
        other = self.peers.get(sock)
        if not data or other is None:
            self.drop_pair(sock)
            return
        try:
            other.sendall(data)
        except OSError:
            self.drop_pair(sock)

    def command(self):
        line = sys.stdin.readline()
        if not line:
            return False
        words = line.split()
        if len(words) == 2 and words[0] == "outage":
            seconds = int(words[1]) / 1000
            for sock in list(self.peers):
                self.drop_pair(sock)
            now = time.monotonic()
            self.resetting_until = now + seconds / 2
            self.refusing_until = now + seconds
            self.say("down")
        return True

    def run(self):
        self.say(f"port {self.port}")
        while True:
            now = time.monotonic()
            if self.listener and self.refusing_until and self.resetting_until <= now:
                self.selector.unregister(self.listener)
                self.listener.close()
                self.listener = None
            if not self.listener and now >= self.refusing_until:
                self.listen()
                self.refusing_until = 0.0
                self.say("up")
            for key, _ in self.selector.select(timeout=0.02):
                if key.data == "command":
                    if not self.command():
                        return
                elif key.data == "accept":
                    if self.listener is not None and key.fileobj is self.listener:
                        self.accept()
                else:
                    if key.fileobj in self.peers:
                        self.relay(key.fileobj)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    Proxy(int(sys.argv[1])).run()
