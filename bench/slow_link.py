#!/usr/bin/python3
"""A slow link for the start-up benchmark, as `ssh -X` gives one: a TCP relay on 127.0.0.1 in
front of an X server that holds each direction's bytes for half a round trip, in order, and
reads the X protocol that passes through it to count, for each client connection, the
replies it received and the waits: the times the client went quiet until the server answered.

    slow_link.py [--requests] RTT-MS SERVER-PORT

listens on 127.0.0.1 on the TCP port of the first free X display number from 100 on, prints
"ready DISPLAY" once it does (clients reach it as DISPLAY=127.0.0.1:DISPLAY), then one line per fact, stamped with CLOCK_MONOTONIC
nanoseconds (Python's time.monotonic_ns(), bench/xprobe's clock):

    open CONN NS                  a client connected
    reply CONN NS SEQ OPCODE      a reply reached the client (SEQ 0: the connection's set-up)
    request CONN NS SEQ OPCODE    with --requests: a request reached the relay (SEQ counted
                                  from 1, not wrapped)
    wait CONN NS OPCODE           the client had sent nothing for at least a round trip when
                                  a reply reached it at NS (to a request of this major
                                  opcode): it sat waiting for the server

A wait is only reported at the client's next request or at its end, so every wait of a
client that has drawn its first frame since is reported by then. A request that the client did not wait on
(its reply came while it went on sending) is a reply without a wait: Qt asks ahead for much
of what it needs and collects it later.
"""
import queue
import socket
import struct
import sys
import threading
import time

CHUNK = 1 << 16
X_TCP_BASE = 6000  # display N listens on TCP port 6000 + N


class Conversation:
    """One client connection's protocol state, shared by its two directions."""

    def __init__(self, conn, rtt_ns, out, requests):
        self.conn, self.rtt_ns, self.out, self.show_requests = conn, rtt_ns, out, requests
        self.lock = threading.Lock()
        self.little = True
        self.client = bytearray()  # client bytes not yet parsed
        self.server = bytearray()
        self.setup_sent = False
        self.setup_answered = False
        self.requests = 0  # full sequence number of the last request seen
        self.opcodes = {}  # low 16 bits of a sequence number -> its request's major opcode
        self.last_send = None  # when the client's last bytes reached the relay
        self.waited = None  # delivery of the first reply of the present quiet spell, if a wait

    def end_quiet(self):
        if self.waited is not None:
            self.out(f"wait {self.conn} {self.waited[0]} {self.waited[1]}")
        self.waited = None

    def closed(self):
        """A client that ends its connection after a reply (the display probe) waited too."""
        with self.lock:
            self.end_quiet()

    def from_client(self, data, now):
        """Parses the client's bytes as they arrive; ends the quiet spell they break."""
        with self.lock:
            self.end_quiet()
            self.last_send = now
            self.client += data
            while True:
                if not self.setup_sent:
                    if len(self.client) < 12:
                        return
                    self.little = self.client[0] == ord("l")
                    order = "<" if self.little else ">"
                    name, data_len = struct.unpack(order + "HH", self.client[6:10])
                    size = 12 + (name + 3) // 4 * 4 + (data_len + 3) // 4 * 4
                    if len(self.client) < size:
                        return
                    del self.client[:size]
                    self.setup_sent = True
                    continue
                if len(self.client) < 4:
                    return
                order = "<" if self.little else ">"
                length = struct.unpack(order + "H", self.client[2:4])[0]
                if length == 0:  # BIG-REQUESTS: the length follows in 32 bits
                    if len(self.client) < 8:
                        return
                    length = struct.unpack(order + "I", self.client[4:8])[0]
                if len(self.client) < length * 4:
                    return
                self.requests += 1
                self.opcodes[self.requests & 0xFFFF] = self.client[0]
                if self.show_requests:
                    self.out(f"request {self.conn} {now} {self.requests} {self.client[0]}")
                del self.client[:length * 4]

    def replies_in(self, data):
        """The sequence numbers of the replies that end in these server bytes, in order."""
        replies = []
        with self.lock:
            self.server += data
            order = "<" if self.little else ">"
            while True:
                if not self.setup_answered:
                    if len(self.server) < 8:
                        break
                    size = 8 + 4 * struct.unpack(order + "H", self.server[6:8])[0]
                    if len(self.server) < size:
                        break
                    del self.server[:size]
                    self.setup_answered = True
                    replies.append((0, "setup"))
                    continue
                if len(self.server) < 32:
                    break
                kind = self.server[0] & 0x7F
                size = 32
                if kind in (1, 35):  # a reply, or a generic event: longer than 32 bytes
                    size += 4 * struct.unpack(order + "I", self.server[4:8])[0]
                if len(self.server) < size:
                    break
                if kind == 1:
                    seq = struct.unpack(order + "H", self.server[2:4])[0]
                    replies.append((seq, self.opcodes.get(seq, "?")))
                del self.server[:size]
        return replies

    def delivered(self, replies, now):
        with self.lock:
            for seq, opcode in replies:
                self.out(f"reply {self.conn} {now} {seq} {opcode}")
                quiet = self.last_send is None or now - self.last_send >= self.rtt_ns * 9 // 10
                if quiet and self.waited is None:
                    self.waited = (now, opcode)


def pump(source, sink, delay_ns, on_read, on_sent):
    """Moves bytes from `source` to `sink`, each chunk `delay_ns` after it arrived, in order."""
    held = queue.Queue()

    def read():
        while True:
            try:
                data = source.recv(CHUNK)
            except OSError:
                data = b""
            now = time.monotonic_ns()
            held.put((now, data, on_read(data, now) if data else None))
            if not data:
                return

    threading.Thread(target=read, daemon=True).start()
    while True:
        arrived, data, note = held.get()
        wait = (arrived + delay_ns - time.monotonic_ns()) / 1e9
        if wait > 0:
            time.sleep(wait)
        if not data:
            try:
                sink.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            return
        try:
            sink.sendall(data)
        except OSError:
            return
        on_sent(note, time.monotonic_ns())


def relay(client, server_port, conversation, half_ns):
    server = socket.create_connection(("127.0.0.1", server_port))
    for s in (client, server):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    up = threading.Thread(target=pump, daemon=True, args=(
        client, server, half_ns, lambda data, now: conversation.from_client(data, now),
        lambda note, now: None))
    up.start()
    pump(server, client, half_ns, lambda data, now: conversation.replies_in(data),
         lambda replies, now: conversation.delivered(replies, now) if replies else None)
    up.join()
    conversation.closed()
    client.close()
    server.close()


def main():
    requests = "--requests" in sys.argv
    rtt_ms, server_port = (float(a) if i == 0 else int(a)
                           for i, a in enumerate(a for a in sys.argv[1:] if a != "--requests"))
    rtt_ns = int(rtt_ms * 1e6)
    listener = socket.socket()
    for display in range(100, 1000):
        try:
            listener.bind(("127.0.0.1", X_TCP_BASE + display))
            break
        except OSError:
            continue
    else:
        sys.exit("slow_link: no free X display number for the relay")
    listener.listen(16)
    lock = threading.Lock()

    def out(line):
        with lock:
            print(line, flush=True)

    out(f"ready {display}")
    conn = 0
    while True:
        client, _ = listener.accept()
        conn += 1
        out(f"open {conn} {time.monotonic_ns()}")
        threading.Thread(target=relay, daemon=True,
                         args=(client, server_port, Conversation(conn, rtt_ns, out, requests),
                               rtt_ns // 2)).start()


if __name__ == "__main__":
    main()
