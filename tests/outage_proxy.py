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
  arm refuse MS, arm reset MS
              prints "armed"; when the server next closes or resets a
              connection, the relay resets the client's end and for MS nothing
              listens (refuse) or each new connection is accepted and reset
              (reset), so that a client cannot reach the server again at once;
              prints "down" when that begins and "up" when it ends
  idle MS     prints "idle"; from then on, while a "quiet" is pending, closes
              (FIN, no reset) each pair of connections that carried nothing for
              MS, as a server that closes idle keep-alive connections does, and
              prints "closed" for each
  quiet       prints "quiet" once no pair of connections is open (at once when
              none is). Sent while the client waits: it knows its next request
              finds every connection it kept closed, and no pair is closed while
              a request or its answer may be on the way, which a relay that a
              loaded machine holds back could not tell from silence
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
        self.held = None  # the port's socket while nothing listens on it
        self.port = 0
        self.resetting_until = 0.0  # accepted connections are reset before this
        self.refusing_until = 0.0  # nothing listens before this
        self.armed = None  # (mode, seconds): an outage the server's next close begins
        self.idle_after = 0.0  # seconds of silence after which a pair may be closed; 0: never
        self.last_traffic = {}  # client socket -> when its pair last carried data
        self.clients = set()  # the client's end of each pair
        self.quiet_wanted = False  # "quiet" is printed when the last pair closes
        self.listen()
        self.selector.register(sys.stdin, selectors.EVENT_READ, "command")

    def bound(self):
        sock = socket.socket()
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(("127.0.0.1", self.port))
        return sock

    def listen(self):
        self.listener = self.held or self.bound()
        self.held = None
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.selector.register(self.listener, selectors.EVENT_READ, "accept")

    def say(self, text):
        sys.stdout.write(text + "\n")
        sys.stdout.flush()

    def close_pair(self, client):
        # A clean close of both ends, as an idle server's is.
        server = self.peers.pop(client, None)
        self.peers.pop(server, None)
        self.last_traffic.pop(client, None)
        for s in (client, server):
            if s is None:
                continue
            self.clients.discard(s)
            try:
                self.selector.unregister(s)
            except (KeyError, ValueError):
                pass
            s.close()

    def tell_if_quiet(self):
        if self.quiet_wanted and not self.clients:
            self.quiet_wanted = False
            self.say("quiet")

    def begin_outage(self, mode, seconds):
        now = time.monotonic()
        if mode == "refuse":
            self.resetting_until = now
            self.stop_listening()
        else:
            self.resetting_until = now + seconds
        self.refusing_until = now + seconds
        self.say("down")

    def stop_listening(self):
        if self.listener is not None:
            self.selector.unregister(self.listener)
            self.listener.close()
            self.listener = None
            # Bound, not listening: connections are refused, and no server of
            # another test can take the port before the relay listens again.
            self.held = self.bound()

    def drop_pair(self, sock):
        self.last_traffic.pop(sock, None)
        other = self.peers.pop(sock, None)
        self.last_traffic.pop(other, None)
        for s in (sock, other):
            if s is None:
                continue
            self.peers.pop(s, None)
            self.clients.discard(s)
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
        self.clients.add(client)
        self.last_traffic[client] = time.monotonic()

    def relay(self, sock):
        try:
            data = sock.recv(65536)
        except OSError:
            data = b""
        other = self.peers.get(sock)
        if not data or other is None:
            if self.armed and sock not in self.clients:
                mode, seconds = self.armed
                self.armed = None
                self.begin_outage(mode, seconds)
            self.drop_pair(sock)
            return
        client = sock if sock in self.clients else other
        self.last_traffic[client] = time.monotonic()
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
        elif len(words) == 3 and words[0] == "arm" and words[1] in ("refuse", "reset"):
            self.armed = (words[1], int(words[2]) / 1000)
            self.say("armed")
        elif len(words) == 2 and words[0] == "idle":
            self.idle_after = int(words[1]) / 1000
            self.say("idle")
        elif words == ["quiet"]:
            self.quiet_wanted = True
        return True

    def run(self):
        self.say(f"port {self.port}")
        while True:
            now = time.monotonic()
            if self.listener and self.refusing_until and self.resetting_until <= now:
                self.stop_listening()
            if self.idle_after and self.quiet_wanted:
                for client, last in list(self.last_traffic.items()):
                    if now - last >= self.idle_after:
                        self.close_pair(client)
                        self.say("closed")
            self.tell_if_quiet()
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
