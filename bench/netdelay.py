#!/usr/bin/env python3
"""A slow, lossy link between two network namespaces, for kernels without netem.

Creates two TUN devices, moves one into each namespace and forwards the IPv4 packets
between them: those from the host side ("back": the host's replies) are held for a
given delay and a given share of them is dropped; those from the scanning side ("out")
likewise, with no delay and no loss unless asked. Addresses and routes are the
caller's: each device is a point-to-point end.

  netdelay.py <ready file> <scan namespace> <scan device> <host namespace> <host device>
              [--delay-back MS] [--loss-back PERCENT] [--delay-out MS] [--loss-out PERCENT]
              [--seed N]

The ready file is written once both devices are in their namespaces. On SIGUSR1 the
counts so far are written to <ready file>.stats (atomically), one "name=value" a line.
The devices vanish with the process: it ends on SIGTERM, and by itself when its parent
goes away.
"""
import argparse
import collections
import errno
import fcntl
import math
import os
import random
import select
import signal
import struct
import subprocess
import sys
import time

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000
MAX_PACKET = 65535
# Packets read from one device before the queues get another look: keeps one busy
# direction from holding back the other's due packets.
READ_BATCH = 64
# Longest poll wait, so that a parent that went away is noticed.
IDLE_MS = 1000


def open_tun(name):
    fd = os.open("/dev/net/tun", os.O_RDWR | os.O_NONBLOCK)
    try:
        fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TUN | IFF_NO_PI))
    except OSError:
        os.close(fd)
        raise
    return fd


class Direction:
    """Packets read from one device, due on the other after a fixed delay (so the FIFO
    is in due order)."""

    def __init__(self, name, src, dst, delay_ms, loss_percent, rng):
        self.name, self.src, self.dst = name, src, dst
        self.delay = delay_ms / 1000.0
        self.loss = loss_percent / 100.0
        self.rng = rng
        self.queue = collections.deque()
        self.counts = {"read": 0, "dropped": 0, "sent": 0, "write_errors": 0, "not_ipv4": 0}

    def take(self, now):
        """Reads what the source device has, up to a batch."""
        for _ in range(READ_BATCH):
            try:
                packet = os.read(self.src, MAX_PACKET)
            except BlockingIOError:
                return
            self.counts["read"] += 1
            if not packet or packet[0] >> 4 != 4:
                self.counts["not_ipv4"] += 1
                continue
            if self.loss and self.rng.random() < self.loss:
                self.counts["dropped"] += 1
                continue
            if self.delay:
                self.queue.append((now + self.delay, packet))
            else:
                self.send(packet)

    def release(self, now):
        while self.queue and self.queue[0][0] <= now:
            self.send(self.queue.popleft()[1])

    def send(self, packet):
        try:
            os.write(self.dst, packet)
            self.counts["sent"] += 1
        except OSError as e:
            # A device not up yet, or a full queue inside the kernel: the packet is lost,
            # as on a real link.
            if e.errno not in (errno.EIO, errno.EAGAIN, errno.ENOBUFS, errno.EINVAL):
                raise
            self.counts["write_errors"] += 1

    def next_due(self):
        return self.queue[0][0] if self.queue else None


def write_stats(path, directions, started):
    lines = ["seconds=%.1f" % (time.monotonic() - started)]
    for d in directions:
        lines += ["%s_%s=%d" % (d.name, k, v) for k, v in d.counts.items()]
    with open(path + ".tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.rename(path + ".tmp", path)


def main():
    p = argparse.ArgumentParser(description="A delaying, lossy link between two network namespaces.")
    p.add_argument("ready")
    p.add_argument("scan_ns")
    p.add_argument("scan_dev")
    p.add_argument("host_ns")
    p.add_argument("host_dev")
    p.add_argument("--delay-back", type=float, default=0.0, help="ms added to the host's packets")
    p.add_argument("--loss-back", type=float, default=0.0, help="percent of the host's packets dropped")
    p.add_argument("--delay-out", type=float, default=0.0, help="ms added to the scanning side's packets")
    p.add_argument("--loss-out", type=float, default=0.0, help="percent of the scanning side's packets dropped")
    p.add_argument("--seed", type=int, default=None)
    a = p.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    stats_wanted = []
    signal.signal(signal.SIGUSR1, lambda *_: stats_wanted.append(True))
    parent = os.getppid()

    scan_fd = open_tun(a.scan_dev)
    host_fd = open_tun(a.host_dev)
    # A TUN device keeps its file descriptor when it moves to another namespace.
    subprocess.run(["ip", "link", "set", a.scan_dev, "netns", a.scan_ns], check=True)
    subprocess.run(["ip", "link", "set", a.host_dev, "netns", a.host_ns], check=True)

    rng = random.Random(a.seed)
    back = Direction("back", host_fd, scan_fd, a.delay_back, a.loss_back, rng)
    out = Direction("out", scan_fd, host_fd, a.delay_out, a.loss_out, rng)
    by_fd = {host_fd: back, scan_fd: out}
    poller = select.poll()
    for fd in by_fd:
        poller.register(fd, select.POLLIN)
    started = time.monotonic()
    with open(a.ready + ".tmp", "w") as f:
        f.write("%d\n" % os.getpid())
    os.rename(a.ready + ".tmp", a.ready)

    while True:
        now = time.monotonic()
        back.release(now)
        out.release(now)
        dues = [t for t in (back.next_due(), out.next_due()) if t is not None]
        # Rounded up: waking a little late costs less than spinning until the due time.
        timeout = math.ceil((min(dues) - now) * 1000) if dues else IDLE_MS
        try:
            events = poller.poll(min(max(timeout, 0), IDLE_MS))
        except InterruptedError:
            events = []
        now = time.monotonic()
        for fd, _ in events:
            by_fd[fd].take(now)
        if stats_wanted:
            stats_wanted.clear()
            write_stats(a.ready + ".stats", (back, out), started)
        if os.getppid() != parent:
            return


if __name__ == "__main__":
    main()
