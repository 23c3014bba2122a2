#!/usr/bin/python3
# A TCP proxy that adds a fixed delay to every byte in both directions, standing in for a
# slow network between an FTP client and a loopback server. It listens on LISTEN_HOST at
# each given port (the control port and the server's passive range) and forwards to the
# same port on SERVER_HOST, so a client that opens its data connection to the control
# peer reaches the server's passive port through the proxy too. Opening a connection
# costs one round trip, as a TCP handshake does on a real link, and what a client sends
# after its connection was accepted reaches the server only once the proxy's own
# connection onward is there: on a real link the handshake's last ACK goes ahead of the
# client's next command (a server that looks for the data connection when the transfer
# command comes, ftp-srv, would otherwise wait for it now and then). SIGTERM ends it.
# With --trace every chunk is logged on standard output as it reaches the proxy: time,
# connection, direction, size and (on the control port) the text, to see where a
# command's round trips go.
#
#   latency-proxy.py [--trace] DELAY_MS LISTEN_HOST SERVER_HOST PORT[-LAST] ...
import asyncio
import signal
import socket
import sys
import time

TRACE = False
START = time.monotonic()


def trace(conn, port, direction, chunk):
    if not TRACE:
        return
    what = "" if chunk is None else "end" if not chunk else "%d bytes" % len(chunk)
    if chunk and len(chunk) < 200 and all(32 <= b < 127 or b in (10, 13) for b in chunk):
        what += " " + repr(chunk.decode("ascii"))
    print("%9.3f #%d :%d %s %s" % (time.monotonic() - START, conn, port, direction, what), flush=True)


def ports_of(specs):
    for spec in specs:
        first, _, last = spec.partition("-")
        yield from range(int(first), int(last or first) + 1)


def acknowledge_at_once(writer):
    """The proxy's own sockets must not hold back what a direct link would pass at once:
    no Nagle on what it forwards, and no delayed ACK on what it receives (a server that
    writes two replies apart sends the second only once the first is acknowledged, and the
    proxy, not the client, acknowledges it). Linux clears TCP_QUICKACK by itself, so it is
    set again after every read."""
    sock = writer.get_extra_info("socket")
    if sock is None:
        return
    try:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if hasattr(socket, "TCP_QUICKACK"):
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
    except OSError:
        pass


# The proxy's connections onward that are being opened: a client's chunk that came after
# one of them was accepted waits for it before it goes on.
OPENING = set()


class DelayedPipe:
    """Copies reader to writer; every chunk leaves `delay` seconds after it arrived, and
    a client's chunk not before the connections accepted ahead of it are open onward.
    source is the writer of the reader's own connection (for its socket options)."""

    def __init__(self, reader, writer, delay, label=None, source=None, from_client=False):
        self.reader, self.writer, self.delay = reader, writer, delay
        self.label = label
        self.source = source
        self.from_client = from_client
        self.queue = asyncio.Queue()

    async def read_side(self):
        loop = asyncio.get_running_loop()
        try:
            while True:
                if self.source is not None:
                    acknowledge_at_once(self.source)
                chunk = await self.reader.read(256 * 1024)
                if self.label:
                    trace(*self.label, chunk)
                ahead = list(OPENING) if self.from_client else []
                self.queue.put_nowait((loop.time() + self.delay, chunk, ahead))
                if not chunk:
                    return
        except (ConnectionError, OSError):
            self.queue.put_nowait((loop.time() + self.delay, b"", []))

    async def write_side(self):
        loop = asyncio.get_running_loop()
        try:
            while True:
                due, chunk, ahead = await self.queue.get()
                for opened in ahead:
                    await opened
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not chunk:
                    if self.writer.can_write_eof():
                        self.writer.write_eof()
                    return
                self.writer.write(chunk)
                await self.writer.drain()
        except (ConnectionError, OSError):
            pass

    async def run(self):
        await asyncio.gather(self.read_side(), self.write_side())


CONNECTIONS = 0
RELAYS = set()


async def relay(client_sock, opened, server_host, port, delay):
    global CONNECTIONS
    CONNECTIONS += 1
    conn = CONNECTIONS
    trace(conn, port, "open", None)
    try:
        client_reader, client_writer = await asyncio.open_connection(sock=client_sock)
        try:
            await asyncio.sleep(2 * delay)   # the handshake's round trip
            server_reader, server_writer = await asyncio.open_connection(server_host, port)
        except OSError:
            client_writer.close()
            return
    except OSError:
        client_sock.close()
        return
    finally:
        OPENING.discard(opened)
        opened.set_result(None)
    try:
        await asyncio.gather(
            DelayedPipe(client_reader, server_writer, delay, (conn, port, "c>s"), client_writer, True).run(),
            DelayedPipe(server_reader, client_writer, delay, (conn, port, "s>c"), server_writer).run())
    finally:
        for w in (client_writer, server_writer):
            w.close()


def accept_ready(listener, server_host, port, delay):
    """Accepts in the selector's own callback, so a connection that the kernel had before a
    client's next chunk is in OPENING before the task that reads that chunk runs again."""
    loop = asyncio.get_running_loop()
    while True:
        try:
            client_sock, _ = listener.accept()
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            return
        client_sock.setblocking(False)
        opened = loop.create_future()
        OPENING.add(opened)
        task = loop.create_task(relay(client_sock, opened, server_host, port, delay))
        RELAYS.add(task)   # the loop keeps only a weak reference to a task
        task.add_done_callback(RELAYS.discard)


async def main():
    global TRACE
    args = sys.argv[1:]
    if args and args[0] == "--trace":
        TRACE = True
        args = args[1:]
    delay = float(args[0]) / 1000.0
    listen_host, server_host = args[1], args[2]
    loop = asyncio.get_running_loop()
    listeners = []
    for port in ports_of(args[3:]):
        listener = socket.socket(socket.AF_INET6 if ":" in listen_host else socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((listen_host, port))
        listener.listen(128)
        listener.setblocking(False)
        loop.add_reader(listener, accept_ready, listener, server_host, port, delay)
        listeners.append(listener)
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    print("ready", flush=True)
    await stop.wait()
    for listener in listeners:
        loop.remove_reader(listener)
        listener.close()


if __name__ == "__main__":
    asyncio.run(main())
