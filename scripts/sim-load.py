#!/usr/bin/env python3
"""Measures kvl-device-sim under load and against hostile clients.

Run it in a private network namespace, as root for port 80:
    unshare -n sh -c 'ip link set lo up && scripts/sim-load.py build/bin/kvl-device-sim'

For one unit and for a fleet of 1,024 units it reports: the threads and the
resident memory after start; the time to read every unit (both pages, 64 at
once) while 100 idle or trickling connections are open; when an idle
connection is closed; the peak resident memory (VmHWM) after header floods,
1 MiB bodies held open and a chunked body of 64 MiB; and how long SIGTERM
takes while clients trickle. Goals: reads within 2 s, idle connections
closed after 5 s, peak memory within 100 MB (one unit) and 200 MB (fleet),
SIGTERM within 2 s.
"""

import asyncio
import base64
import os
import signal
import subprocess
import sys
import time

PASSWORD = "load-pw"
AUTH = "Authorization: Basic " + base64.b64encode((":" + PASSWORD).encode()).decode() + "\r\n"
PORT = 65480


def proc_status(pid, key):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(key + ":"):
                return line.split()[1]
    return "?"


def mb(kib):
    return f"{int(kib) / 1024:.1f} MB"


async def open_connection(address):
    return await asyncio.open_connection(address, PORT)


async def request(address, page):
    reader, writer = await open_connection(address)
    writer.write(f"GET /{page} HTTP/1.1\r\nHost: {address}\r\n{AUTH}\r\n".encode())
    await writer.drain()
    reply = await reader.read()
    writer.close()
    if not reply.startswith(b"HTTP/1.1 200 "):
        raise RuntimeError(f"{address} {page}: {reply[:40]!r}")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


async def read_all(addresses, jobs=64):
    """Reads both pages of every unit, at most `jobs` at once; returns the
    time taken and the slowest read of one unit."""
    queue = list(addresses)
    slowest = 0.0
    start = time.monotonic()

    async def worker():
        nonlocal slowest
        while queue:
            address = queue.pop()
            began = time.monotonic()
            await request(address, "uiadvanced.html")
            await request(address, "status")
            slowest = max(slowest, time.monotonic() - began)

    await asyncio.gather(*(worker() for _ in range(jobs)))
    return time.monotonic() - start, slowest


async def report_read(sim, addresses, what):
    cpu = cpu_seconds(sim.pid)
    seconds, slowest = await read_all(addresses)
    print(f"read of every unit ({len(addresses)}) {what}: {seconds:.2f} s, slowest unit "
          f"{slowest:.3f} s, simulator CPU {cpu_seconds(sim.pid) - cpu:.2f} s")


async def trickle(writers, stop):
    while not stop.is_set():
        for writer in writers:
            writer.write(b"X")
        await asyncio.sleep(0.2)


async def hold_open(addresses, count, first_bytes):
    connections = []
    for i in range(count):
        reader, writer = await open_connection(addresses[i % len(addresses)])
        if first_bytes:
            writer.write(first_bytes)
            await writer.drain()
        connections.append((reader, writer))
    return connections


def close_all(connections):
    for _, writer in connections:
        writer.transport.abort()


async def measure(sim_path, label, args, addresses):
    print(f"\n== {label}")
    sim = subprocess.Popen([sim_path, *args, "--password", PASSWORD],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                await request(addresses[-1], "status")
                break
            except OSError:
                await asyncio.sleep(0.1)
        print(f"started: threads {proc_status(sim.pid, 'Threads')}, "
              f"resident {mb(proc_status(sim.pid, 'VmRSS'))}")

        await report_read(sim, addresses, "with no other clients")

        idle = await hold_open(addresses, 50, b"")
        slow = await hold_open(addresses, 50, b"GET /status HTTP/1.1\r\nX-Slow: ")
        stop = asyncio.Event()
        trickler = asyncio.create_task(trickle([w for _, w in slow], stop))
        opened = time.monotonic()
        await report_read(sim, addresses, "with 50 idle and 50 trickling connections")
        await idle[0][0].read()
        print(f"an idle connection was closed after {time.monotonic() - opened:.1f} s")
        stop.set()
        await trickler
        close_all(idle + slow)

        # Hostile clients: a chunked body far beyond the limit, then at once
        # header floods and 1 MiB bodies held open.
        reader, writer = await open_connection(addresses[0])
        writer.write(f"POST /setup.cgi HTTP/1.1\r\n{AUTH}Transfer-Encoding: chunked\r\n\r\n"
                     .encode())
        chunk = b"10000\r\n" + b"a" * 65536 + b"\r\n"
        try:
            for _ in range(1024):
                writer.write(chunk)
                await writer.drain()
        except (ConnectionError, OSError):
            pass
        reply = await reader.read()
        print(f"chunked 64 MiB body answered: {reply[:22]!r}")
        flood = b"GET /status HTTP/1.1\r\n" + b"X-Flood: " + b"f" * 60000
        floods = await hold_open(addresses, 300, flood)
        body_head = (f"POST /setup.cgi HTTP/1.1\r\n{AUTH}Content-Type: "
                     "application/x-www-form-urlencoded\r\nContent-Length: 1048576\r\n\r\n")
        bodies = await hold_open(addresses, 300, body_head.encode() + b"a" * 1000000)
        await report_read(sim, addresses[:64], "while they are held")
        print(f"peak resident after the chunked body, 300 floods, 300 bodies of 1 MiB: "
              f"{mb(proc_status(sim.pid, 'VmHWM'))} (now {mb(proc_status(sim.pid, 'VmRSS'))})")
        close_all(floods + bodies)

        slow = await hold_open(addresses, 100, b"GET /status HTTP/1.1\r\nX-Slow: ")
        stop = asyncio.Event()
        trickler = asyncio.create_task(trickle([w for _, w in slow], stop))
        await asyncio.sleep(0.5)
        signalled = time.monotonic()
        sim.send_signal(signal.SIGTERM)
        while sim.poll() is None:
            await asyncio.sleep(0.01)
        print(f"SIGTERM with 100 trickling clients: stopped after "
              f"{time.monotonic() - signalled:.2f} s, exit {sim.returncode}")
        stop.set()
        await trickler
        close_all(slow)
    finally:
        if sim.poll() is None:
            sim.kill()
        sim.wait()


async def main():
    if len(sys.argv) != 2:
        sys.exit("usage: sim-load.py PATH-TO-kvl-device-sim")
    sim_path = sys.argv[1]
    await measure(sim_path, "one unit", ["--address", "127.0.90.1"], ["127.0.90.1"])
    fleet = [f"127.0.{16 + i // 256}.{i % 256}" for i in range(1024)]
    await measure(sim_path, "fleet of 1,024 units", ["--fleet", "127.0.16.0-127.0.19.255"], fleet)


if __name__ == "__main__":
    import resource
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    asyncio.run(main())
