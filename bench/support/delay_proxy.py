#!/usr/bin/env python3
"""A TCP proxy that holds every chunk for a fixed delay in each direction, as a
database on another machine of the bank's network would.

    python3 bench/support/delay_proxy.py LISTEN_PORT TARGET_HOST TARGET_PORT [DELAY_MS]

Listens on 127.0.0.1:LISTEN_PORT (0: any free port) and prints the port it
listens on as its first line. What arrives is stamped and passed on once its
time has come, so the delay adds latency without limiting throughput. One
thread waits on every socket at once: a hand-off between threads would add
the scheduler's latency to the delay on a busy machine.
"""
import collections
import selectors
import socket
import sys
import time


class Way:
    """One direction of a connection: chunks waiting for their time, then bytes
    the target has not taken yet."""

    def __init__(self, source, target):
        self.source, self.target = source, target
        self.waiting = collections.deque()  # (due, bytes); b"" marks the end
        self.unsent = b""
        self.ended = False


def main():
    listen_port, host, port = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    delay = (float(sys.argv[4]) if len(sys.argv) > 4 else 1.0) / 1000
    sel = selectors.DefaultSelector()
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", listen_port))
    server.listen(256)
    server.setblocking(False)
    sel.register(server, selectors.EVENT_READ, None)
    print(server.getsockname()[1], flush=True)
    ways = {}  # socket -> the way it reads
    outgoing = {}  # socket -> the way that writes to it

    def interest(sock):
        events = 0
        if sock in ways and not ways[sock].ended:
            events |= selectors.EVENT_READ
        if sock in outgoing and outgoing[sock].unsent:
            events |= selectors.EVENT_WRITE
        try:
            if events:
                sel.modify(sock, events, None)
            else:
                sel.unregister(sock)
        except (KeyError, ValueError):
            if events:
                sel.register(sock, events, None)

    def close(way):
        for s in (way.source, way.target):
            for table in (ways, outgoing):
                table.pop(s, None)
            try:
                sel.unregister(s)
            except (KeyError, ValueError):
                pass
            s.close()

    def flush(way):
        now = time.monotonic()
        while way.waiting and way.waiting[0][0] <= now and not way.unsent:
            _, data = way.waiting.popleft()
            if not data:
                try:
                    way.target.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                if way.target in ways and ways[way.target].ended:
                    close(way)
                    return
                continue
            way.unsent = data
            send(way)

    def send(way):
        try:
            n = way.target.send(way.unsent)
        except BlockingIOError:
            n = 0
        except OSError:
            close(way)
            return
        way.unsent = way.unsent[n:]
        if way.target in outgoing:
            interest(way.target)

    while True:
        due = [w.waiting[0][0] for w in ways.values() if w.waiting and not w.unsent]
        timeout = max(0.0, min(due) - time.monotonic()) if due else None
        for key, events in sel.select(timeout):
            sock = key.fileobj
            if sock is server:
                client, _ = server.accept()
                try:
                    upstream = socket.create_connection((host, port))
                except OSError:
                    client.close()
                    continue
                for s in (client, upstream):
                    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                    s.setblocking(False)
                ways[client], ways[upstream] = Way(client, upstream), Way(upstream, client)
                outgoing[upstream], outgoing[client] = ways[client], ways[upstream]
                interest(client)
                interest(upstream)
                continue
            if events & selectors.EVENT_WRITE and sock in outgoing:
                send(outgoing[sock])
                if sock in outgoing:
                    flush(outgoing[sock])
            if events & selectors.EVENT_READ and sock in ways:
                way = ways[sock]
                try:
                    data = sock.recv(1 << 16)
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""
                way.waiting.append((time.monotonic() + delay, data))
                if not data:
                    way.ended = True
                    interest(sock)
        for way in list(ways.values()):
            if way.source in ways:
                flush(way)


if __name__ == "__main__":
    main()
