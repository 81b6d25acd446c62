"""Under attack: a listing's latency and the server's memory while idle, slow and flooding clients
hold connections, for kelvane-server and nginx under the same load.

The attackers come from loopback addresses of their own (127.0.0.2 and up), as clients on a network
would; the measured client lists a folder of 10,000 entries from 127.0.0.1 five times a second.
"""

import asyncio
import os
import resource
import shutil
import statistics
import time

from .processes import log, work_folder
from .servers import start_kelvane, start_nginx

IDLE_CONNECTIONS = 1000
IDLE_ADDRESSES = 20  # 50 connections from each
SLOW_CLIENTS = 5
FLOOD_CLIENTS = 100
LIST_ENTRIES = 10000
LISTING_INTERVAL = 0.2
GOALS = "goals: listing median under 100 ms and worst under 1 s, RSS under 16 MiB, no failed listing"


def listing_request(server):
    if server.name == "kelvane":
        body = b"list\r\n"
        return (b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nCommand-ID: 3001\r\n"
                b"Content-length: %d\r\n\r\n" % len(body)) + body
    return b"GET /list/ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"


class Attack:
    def __init__(self, port, seconds):
        self.port = port
        self.deadline = time.monotonic() + seconds
        self.reconnects = {"idle": 0, "slow": 0, "flood": 0}
        self.refused = 0

    def running(self):
        return time.monotonic() < self.deadline

    async def connect(self, source):
        try:
            return await asyncio.wait_for(
                asyncio.open_connection("127.0.0.1", self.port, local_addr=(source, 0)), 5)
        except (OSError, asyncio.TimeoutError):
            self.refused += 1
            await asyncio.sleep(0.2)
            return None

    async def hold(self, kind, source, talk):
        """Keeps one attacking connection of the given kind open, opening a new one whenever it ends."""
        while self.running():
            streams = await self.connect(source)
            if streams is None:
                continue
            reader, writer = streams
            try:
                await talk(reader, writer)
            except (OSError, asyncio.IncompleteReadError):
                pass
            finally:
                writer.close()
            self.reconnects[kind] += 1
            await asyncio.sleep(0.05)

    async def idle(self, reader, writer):
        # Sends nothing; waits until the server closes or the run ends.
        while self.running():
            try:
                if await asyncio.wait_for(reader.read(1), 1.0) == b"":
                    return
            except asyncio.TimeoutError:
                pass

    async def slow(self, reader, writer):
        head = b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nCommand-ID: 3001\r\nX-Slow: " + b"s" * 200
        for byte in head:
            if not self.running() or reader.at_eof():
                return
            writer.write(bytes([byte]))
            await writer.drain()
            await asyncio.sleep(1.0)

    async def flood(self, reader, writer):
        writer.write(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        line = b"X-Flood: " + b"f" * 1000 + b"\r\n"
        while self.running():
            writer.write(line * 8)
            await asyncio.wait_for(writer.drain(), 5)
            await asyncio.sleep(0.01)


async def measure_listings(attack, request):
    times, failures = [], 0
    while attack.running():
        started = time.monotonic()
        try:
            reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", attack.port), 5)
            writer.write(request)
            await writer.drain()
            reply = await asyncio.wait_for(reader.read(-1), 10)
            writer.close()
            if reply.startswith(b"HTTP/1.1 200") and len(reply) > 1000:
                times.append(time.monotonic() - started)
            else:
                failures += 1
        except (OSError, asyncio.TimeoutError):
            failures += 1
        await asyncio.sleep(LISTING_INTERVAL)
    return times, failures


async def sample_memory(attack, server, samples):
    while attack.running():
        samples.append(server.memory_kib("VmRSS") / 1024)
        await asyncio.sleep(0.1)


async def run_attack(server, seconds):
    attack = Attack(server.port, seconds)
    tasks = []
    for i in range(IDLE_CONNECTIONS):
        tasks.append(attack.hold("idle", f"127.0.0.{2 + i % IDLE_ADDRESSES}", attack.idle))
    for i in range(SLOW_CLIENTS):
        tasks.append(attack.hold("slow", f"127.0.1.{1 + i}", attack.slow))
    for i in range(FLOOD_CLIENTS):
        tasks.append(attack.hold("flood", f"127.0.2.{1 + i}", attack.flood))
    memory = []
    everything = asyncio.gather(*tasks, sample_memory(attack, server, memory))
    # The attackers settle before the measure starts.
    await asyncio.sleep(2)
    times, failures = await measure_listings(attack, listing_request(server))
    await everything
    return {
        "median_ms": statistics.median(times) * 1000 if times else None,
        "worst_ms": max(times) * 1000 if times else None,
        "listings": len(times),
        "failures": failures,
        "rss_mib": max(memory) if memory else None,
        "reconnects": dict(attack.reconnects),
        "refused": attack.refused,
    }


def run(options):
    """Starts kelvane-server and nginx on a 10,000-entry folder and measures each under the attack."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    seconds = 8 if options.quick else 20
    work = work_folder("kelvane-attack-", in_memory=True)
    results = {}
    try:
        data = os.path.join(work, "data")
        os.makedirs(os.path.join(data, "list"))
        os.chmod(work, 0o755)
        for i in range(LIST_ENTRIES):
            with open(os.path.join(data, "list", f"entry-{i:05d}.txt"), "wb") as file:
                file.write(b"x" * (i % 100))
        for start in (start_kelvane, start_nginx):
            server = start(work, data)
            try:
                log(f"{server.name}: under attack for {seconds} s")
                results[server.name] = asyncio.run(run_attack(server, seconds + 2))
                results[server.name]["alive"] = server.process.poll() is None
            finally:
                server.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return results


def print_table(results):
    print()
    print(f"Under attack: {IDLE_CONNECTIONS} idle connections, {SLOW_CLIENTS} clients trickling one byte a "
          f"second, {FLOOD_CLIENTS} header floods; a listing of {LIST_ENTRIES:,} entries every "
          f"{LISTING_INTERVAL * 1000:.0f} ms")
    print(GOALS)
    print()
    print(f"| {'server':<8} | listing median | listing worst | listings | failed | peak RSS | "
          f"attackers reconnected (idle/slow/flood) | refused |")
    print("|---|---:|---:|---:|---:|---:|---|---:|")
    for name, figures in results.items():
        def ms(value):
            return "n/a" if value is None else f"{value:,.0f} ms"
        rss = "n/a" if figures["rss_mib"] is None else f"{figures['rss_mib']:.1f} MiB"
        again = figures["reconnects"]
        print(f"| {name:<8} | {ms(figures['median_ms'])} | {ms(figures['worst_ms'])} | {figures['listings']} | "
              f"{figures['failures']} | {rss} | {again['idle']}/{again['slow']}/{again['flood']} | "
              f"{figures['refused']} |")
