#!/usr/bin/python3
"""The program at a steady alert rate: wire-to-screen latency and CPU per alert.

A WebSocket feed on 127.0.0.1 sends sample alerts (tests/peers/ws_peer.py's
demo alerts) at a fixed rate to the program, which runs in a pseudo-terminal
of 150x50, pinned with taskset to the CPUs given (default 0,1). Each alert's
symbol carries its sequence number ("Q" and five base-36 digits); the time
from just before its frame is sent to the first time its symbol appears in
the terminal's output is its latency. This script pins itself to the other
CPUs, so the feed and the terminal reader do not compete with the program.

    bench/steady_rate.py [--rate 1000] [--seconds 20] [--cpus 0,1]
                         [--binary build/quorvane]

Prints the latency percentiles of the alerts sent after a 3 s warm-up, the
program's CPU time per alert (all its threads, from /proc/<pid>/stat), its
context switches per alert and its thread count.
"""

import argparse
import asyncio
import fcntl
import json
import multiprocessing
import os
import pty
import re
import select
import signal
import struct
import sys
import tempfile
import termios
import time
from datetime import datetime, timezone

import websockets

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "peers"))
from ws_peer import sample_alert  # noqa: E402

WARM_UP_SECONDS = 3.0
DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
MARK = re.compile(rb"Q[0-9A-Z]{5}")

CONFIG = """[agent]
id = "steady-rate"
[display]
max_alerts = 1000
min_tier = "C"
audio_alerts = false
update_interval_ms = 500
display_lines = 10
display_mode = "standard"
"""


def mark(sequence):
    text = ""
    for _ in range(5):
        sequence, digit = divmod(sequence, 36)
        text = DIGITS[digit] + text
    return "Q" + text


def unmark(symbol):
    value = 0
    for c in symbol[1:]:
        value = value * 36 + DIGITS.index(chr(c))
    return value


def marked_alert(sequence):
    message = json.loads(sample_alert(sequence, datetime.now(timezone.utc)))
    message["data"]["symbol"] = mark(sequence)
    return json.dumps(message, separators=(",", ":"))


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def switches(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except FileNotFoundError:
            pass
    return total


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def serve(args, port, connected, done, sent):
    """The feed, in a process of its own so that the terminal reader never
    delays a send: the send times go to shared memory."""
    messages = [marked_alert(i) for i in range(len(sent))]

    async def feed(ws, path=None):
        connected.set()
        await ws.send(json.dumps({"type": "Status", "data": {"connected": True}}))
        loop = asyncio.get_running_loop()
        start = loop.time()
        for i, message in enumerate(messages):
            delay = start + i / args.rate - loop.time()
            if delay > 0:
                await asyncio.sleep(delay)
            sent[i] = time.monotonic()
            await ws.send(message)
        done.set()
        await ws.wait_closed()

    async def main():
        server = await websockets.serve(feed, "127.0.0.1", 0, ping_interval=None, compression=None, max_size=None)
        port.value = server.sockets[0].getsockname()[1]
        await asyncio.Future()

    asyncio.run(main())


def sent_count(sent):
    return sum(1 for t in sent if t > 0)


def run(args):
    total = int(args.rate * args.seconds)
    sent = multiprocessing.Array("d", total, lock=False)
    port = multiprocessing.Value("i", 0)
    connected, done = multiprocessing.Event(), multiprocessing.Event()
    feeder = multiprocessing.Process(target=serve, args=(args, port, connected, done, sent), daemon=True)
    feeder.start()
    for _ in range(400):
        if port.value:
            break
        time.sleep(0.05)

    config = tempfile.NamedTemporaryFile("w", suffix=".toml", delete=False)
    config.write(CONFIG)
    config.close()

    pid, master = pty.fork()
    if pid == 0:
        os.execvp("taskset", ["taskset", "-c", args.cpus, args.binary, "-c", config.name,
                              "--websocket-url", f"ws://127.0.0.1:{port.value}/"])
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 150, 0, 0))

    seen = {}
    tail = b""
    window = None
    deadline = time.monotonic() + args.seconds + 60
    try:
        if not connected.wait(20):
            raise SystemExit("steady_rate: the program did not connect")
        warm_end = time.monotonic() + WARM_UP_SECONDS
        end_time = None
        while time.monotonic() < deadline:
            now = time.monotonic()
            if window is None and now >= warm_end:
                window = [cpu_ticks(pid), switches(pid), sent_count(sent), len(os.listdir(f"/proc/{pid}/task"))]
            if end_time is None and done.is_set():
                end_time = now + 0.5  # the last alerts reach the screen
            if end_time is not None and now >= end_time:
                break
            ready, _, _ = select.select([master], [], [], 0.05)
            if not ready:
                continue
            try:
                chunk = os.read(master, 1 << 16)
            except OSError:
                break
            now = time.monotonic()
            text = tail + chunk
            for found in MARK.findall(text):
                seen.setdefault(unmark(found), now)
            tail = text[-6:]
        ticks_end, switches_end, measured_end = cpu_ticks(pid), switches(pid), sent_count(sent)
    finally:
        os.write(master, b"q")
        for _ in range(100):
            if os.waitpid(pid, os.WNOHANG)[0] != 0:
                break
            time.sleep(0.05)
        else:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(master)
        os.unlink(config.name)
        feeder.terminate()
        feeder.join(5)

    if window is None:
        raise SystemExit("steady_rate: the program ended before the measurement began")
    ticks_start, switches_start, measured_start, threads = window
    measured = range(measured_start, measured_end)
    latencies = [(seen[i] - sent[i]) * 1000 for i in measured if i in seen]
    alerts = max(1, measured_end - measured_start)
    hz = os.sysconf("SC_CLK_TCK")
    print(f"{args.binary} on CPUs {args.cpus}, {threads} threads, {args.rate:g} alerts/s for {args.seconds:g} s")
    if latencies:
        print(f"  latency ms: p50 {percentile(latencies, 0.5):.2f}  p90 {percentile(latencies, 0.9):.2f}  "
              f"p99 {percentile(latencies, 0.99):.2f}  ({len(latencies)} of {len(measured)} alerts seen)")
    print(f"  CPU per alert: {(ticks_end - ticks_start) / hz / alerts * 1e6:.1f} us; "
          f"context switches per alert: {(switches_end - switches_start) / alerts:.2f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rate", type=float, default=1000)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--cpus", default="0,1")
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "quorvane"))
    args = parser.parse_args()
    program_cpus = set()
    for part in args.cpus.split(","):
        low, _, high = part.partition("-")
        program_cpus.update(range(int(low), int(high or low) + 1))
    others = os.sched_getaffinity(0) - program_cpus
    if others:
        os.sched_setaffinity(0, others)
    run(args)


if __name__ == "__main__":
    main()
