#!/usr/bin/python3
"""A stand-in for the alert service's WebSocket endpoint, for tests and the demo.

Serves plain WebSocket, or TLS with --cert/--key, on 127.0.0.1. Prints
"PORT <n>" on standard output once it listens.

Test mode (--script FILE --record FILE): the script is a JSON object
{"connections": [conn, ...]}, one entry per connection in the order they
arrive (connections past the end get the last entry). An entry may hold
  "status": 401          answer the upgrade with this HTTP status instead
  "hang": true           never answer the upgrade at all
  "reason_phrase": "X"   the reason phrase of the 101 response
  "actions": [...]       what to do once connected, in order:
     {"text": "..."}  {"binary": "..."}  {"ping": "payload"}  {"sleep": s}
     {"close": [code, "reason"]}  {"fin": true}  {"reset": true}
     {"wait_texts": n}    wait until the client has sent n text messages
After the actions the peer waits for the client to close. Every event goes
to the record file as one line:
  connect <conn> <request target>
  header <conn> <name>: <value>
  text <conn> <message>       binary <conn> <hex>       pong <conn> <payload>
  closed <conn> <close code or None>
  sni <server name the TLS client sent, or None>

Demo mode (--demo): streams sample alerts of every type and tier, news and
app-level pings to every client, without end.

Benchmark mode (--bench N): after the handshake writes N pre-encoded alert
frames straight to the socket, as fast as it can, then a close frame.
"""

import argparse
import asyncio
import http
import json
import random
import socket
import ssl
import struct
import sys
from datetime import datetime, timedelta, timezone

import websockets
from websockets.frames import OP_PONG
from websockets.legacy.server import WebSocketServerProtocol


class Recorder:
    def __init__(self, path):
        self.file = open(path, "a", encoding="utf-8") if path else None

    def write(self, *words):
        if self.file is None:
            return
        line = " ".join(str(w) for w in words)
        self.file.write(line.replace("\r", "\\r").replace("\n", "\\n") + "\n")
        self.file.flush()


class Peer:
    def __init__(self, args):
        self.args = args
        self.recorder = Recorder(args.record)
        self.connections = [{}]
        if args.script:
            with open(args.script, encoding="utf-8") as f:
                self.connections = json.load(f).get("connections") or [{}]
        self.count = 0

    def entry(self, index):
        return self.connections[min(index, len(self.connections)) - 1]


def protocol_class(peer):
    class Protocol(WebSocketServerProtocol):
        async def process_request(self, path, headers):
            peer.count += 1
            self.index = peer.count
            self.entry = peer.entry(self.index)
            peer.recorder.write("connect", self.index, path)
            for name, value in headers.raw_items():
                peer.recorder.write("header", self.index, f"{name}: {value}")
            if self.entry.get("hang"):
                await asyncio.Event().wait()
            status = self.entry.get("status")
            if status:
                return http.HTTPStatus(status), [], b"refused by the test peer\n"
            return None

        def write_http_response(self, status, headers, body=None):
            phrase = self.entry.get("reason_phrase")
            if phrase and status == http.HTTPStatus.SWITCHING_PROTOCOLS:
                self.transport.write(f"HTTP/1.1 101 {phrase}\r\n{headers}".encode())
                return
            super().write_http_response(status, headers, body)

        async def read_frame(self, max_size):
            frame = await super().read_frame(max_size)
            if frame.opcode == OP_PONG:
                peer.recorder.write("pong", self.index, frame.data.decode("utf-8", "replace"))
            return frame

    return Protocol


async def read_client(ws, peer, texts):
    try:
        async for message in ws:
            if isinstance(message, str):
                peer.recorder.write("text", ws.index, message)
                texts.append(message)
            else:
                peer.recorder.write("binary", ws.index, message.hex())
    except websockets.ConnectionClosed:
        pass


def reset(ws):
    sock = ws.transport.get_extra_info("socket")
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    ws.transport.abort()


async def run_actions(ws, actions, texts):
    for action in actions:
        if "text" in action:
            await ws.send(action["text"])
        elif "binary" in action:
            await ws.send(action["binary"].encode())
        elif "ping" in action:
            await ws.ping(action["ping"].encode())
        elif "sleep" in action:
            await asyncio.sleep(action["sleep"])
        elif "wait_texts" in action:
            while len(texts) < action["wait_texts"]:
                await asyncio.sleep(0.01)
        elif "close" in action:
            code, reason = action["close"]
            await ws.close(code, reason)
        elif "fin" in action:
            ws.transport.close()
            return
        elif "reset" in action:
            reset(ws)
            return


async def scripted(ws, peer):
    texts = []
    reader = asyncio.create_task(read_client(ws, peer, texts))
    try:
        await run_actions(ws, ws.entry.get("actions", []), texts)
    except websockets.ConnectionClosed:
        pass
    await reader
    peer.recorder.write("closed", ws.index, ws.close_code)


# --- demo and benchmark feeds -------------------------------------------------

ALERT_TYPES = [
    ("hod_break", "H", "HOD Break"), ("lod_break", "L", "LOD Break"),
    ("volume_acceleration", "V", "Volume Accel"), ("top_reversal", "T", "Top Reversal"),
    ("bottom_reversal", "B", "Bottom Reversal"), ("squeeze", "S", "Squeeze"),
    ("micro_squeeze", "m", "Micro Squeeze"), ("open_momentum", "O", "Open Momentum"),
    ("fade_entry", "F", "Fade Entry"), ("hod_reversal", "R", "HOD Reversal"),
    ("lod_bounce", "b", "LOD Bounce"),
]
TIERS = [("A", "A (High)"), ("B", "B (Medium)"), ("C", "C (Low)")]
RECOMMENDATION = {"A": "TAKE", "B": "CAUTION", "C": "PASS"}
COMPANIES = [
    ("NVDA", "NVIDIA Corporation", "Technology", "Semiconductors", 875.0, "2.46B", 2460000000),
    ("TSLA", "Tesla, Inc.", "Consumer Cyclical", "Auto Manufacturers", 182.0, "2.85B", 2850000000),
    ("AMD", "Advanced Micro Devices", "Technology", "Semiconductors", 178.0, "1.61B", 1610000000),
    ("PLTR", "Palantir Technologies", "Technology", "Software", 24.6, "2.05B", 2050000000),
    ("SOFI", "SoFi Technologies", "Financial Services", "Credit Services", 7.9, "1.05B", 1050000000),
    ("MARA", "Marathon Digital", "Financial Services", "Capital Markets", 21.3, "268M", 268000000),
    ("RIVN", "Rivian Automotive", "Consumer Cyclical", "Auto Manufacturers", 11.2, "906M", 906000000),
    ("SMCI", "Super Micro Computer", "Technology", "Computer Hardware", 912.0, "52.1M", 52100000),
    ("GME", "GameStop Corp.", "Consumer Cyclical", "Specialty Retail", 14.1, "305M", 305000000),
    ("HOLO", "MicroCloud Hologram", "Technology", "Electronic Components", 3.42, "8.9M", 8900000),
]
HEADLINES = [
    "{} raises full-year guidance on strong demand",
    "{} shares jump after analyst upgrade to Buy",
    "{} announces $2B share buyback program",
    "{} falls as regulator opens inquiry",
    "{} wins multi-year supply contract",
]


def rfc3339(moment):
    return moment.isoformat(timespec="milliseconds").replace("+00:00", "Z")


def volume_text(value):
    if value >= 1_000_000:
        return f"{value / 1_000_000:.1f}M"
    return f"{value / 1_000:.1f}K"


def sample_alert(sequence, now, news=None):
    kind, code, display = ALERT_TYPES[sequence % len(ALERT_TYPES)]
    tier, tier_display = TIERS[(sequence // len(ALERT_TYPES)) % len(TIERS)]
    symbol, company, sector, industry, base, float_display, float_shares = COMPANIES[sequence % len(COMPANIES)]
    rng = random.Random(sequence)
    price = round(base * (1 + rng.uniform(-0.03, 0.05)), 2)
    move = round(price * rng.uniform(0.004, 0.06) * (1 if kind not in ("lod_break", "fade_entry") else -1), 2)
    volume = rng.randint(400_000, 60_000_000)
    session_volume = volume + rng.randint(100_000, 9_000_000)
    data = {
        "timestamp": rfc3339(now),
        "bar_timestamp": rfc3339(now.replace(second=0, microsecond=0)),
        "symbol": symbol,
        "alert_type": kind,
        "alert_type_code": code,
        "alert_type_display": display,
        "price": price,
        "move_amount": move,
        "move_percent": round(move / price * 100, 2),
        "volume": volume,
        "volume_display": volume_text(volume),
        "volume_ratio": round(rng.uniform(1.2, 6.5), 2),
        "tier": tier,
        "tier_display": tier_display,
        "details": f"{display} at {price:.2f} on {rng.uniform(1.5, 5.0):.1f}x volume",
        "country": "US",
        "float_display": float_display,
        "float_shares": float_shares,
        "short_percent": round(rng.uniform(0.5, 24.0), 2),
        "reverse_split_date": None,
        "market_cap_display": f"{rng.uniform(1, 900):.1f}B",
        "company_name": company,
        "sector": sector,
        "industry": industry,
        "data_source": "demo",
        "recommendation": RECOMMENDATION[tier],
        "confidence_score": round({"A": 0.85, "B": 0.66, "C": 0.41}[tier] + rng.uniform(-0.05, 0.05), 2),
        "historical_win_rate": round(rng.uniform(0.38, 0.71), 3),
        "sample_size": rng.randint(40, 900),
        "reasoning": [f"{display} confirmed on the 1-minute bar", "Relative volume above the 20-day average"],
        "reversal_signals": ["RSI divergence"] if "reversal" in kind or kind == "lod_bounce" else [],
        "breaking_news_keywords": news["keywords"] if news else [],
        "has_breaking_news": news is not None,
        "news_sentiment": news["sentiment"] if news else None,
        "latest_news_ts": news["time"] if news else None,
        "news_headline": news["headline"] if news else None,
        "subscription_type": "premium",
        "break_count": rng.randint(1, 4) if kind in ("hod_break", "lod_break") else None,
        "acceleration_ratio": round(rng.uniform(1.1, 3.0), 2),
        "break_velocity": round(rng.uniform(0.1, 0.9), 2),
        "move_from_close": round(rng.uniform(-8, 12), 2),
        "session_volume": session_volume,
        "session_volume_display": volume_text(session_volume),
        "vwap_distance_pct": round(rng.uniform(-2.5, 2.5), 2),
    }
    return json.dumps({"type": "Alert", "data": data}, separators=(",", ":"))


def sample_news(sequence, now):
    symbol = COMPANIES[sequence % len(COMPANIES)][0]
    headline = HEADLINES[sequence % len(HEADLINES)].format(symbol)
    published = now - timedelta(minutes=sequence % 9 + 1)
    data = {
        "symbol": symbol,
        "timestamp": rfc3339(now),
        "has_breaking_news": True,
        "articles": [{
            "provider": "demo-wire",
            "article_id": f"demo-{sequence}",
            "headline": headline,
            "article_time": rfc3339(published),
            "matched_keywords": ["guidance"],
        }],
        "lookback_minutes": 60,
        "keywords": ["guidance", "upgrade"],
        "news_sentiment": 0.55,
    }
    return json.dumps({"type": "NewsContext", "data": data}, separators=(",", ":"))


async def demo(ws, peer):
    reader = asyncio.create_task(read_client(ws, peer, []))
    sequence = 0
    try:
        await ws.send(json.dumps({"type": "Status", "data": {"connected": True}}))
        while True:
            now = datetime.now(timezone.utc)
            sequence += 1
            if sequence % 7 == 0:
                await ws.send(sample_news(sequence, now))
            if sequence % 20 == 0:
                await ws.send('{"type":"Ping"}')
            await ws.send(sample_alert(sequence, now))
            await asyncio.sleep(random.uniform(0.4, 1.6))
    except websockets.ConnectionClosed:
        pass
    await reader


def server_frame(payload):
    data = payload.encode()
    if len(data) < 126:
        header = struct.pack("!BB", 0x81, len(data))
    elif len(data) < 65536:
        header = struct.pack("!BBH", 0x81, 126, len(data))
    else:
        header = struct.pack("!BBQ", 0x81, 127, len(data))
    return header + data


async def bench(ws, peer):
    count = peer.args.bench
    now = datetime.now(timezone.utc)
    frames = [server_frame(sample_alert(i, now)) for i in range(64)]
    chunk = b"".join(frames)
    transport = ws.transport
    sent = 0
    while sent + len(frames) <= count:
        transport.write(chunk)
        sent += len(frames)
        if transport.get_write_buffer_size() > 4 << 20:
            await ws.drain()
    if sent < count:
        transport.write(b"".join(frames[: count - sent]))
    await ws.close(1000, "done")


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--script")
    parser.add_argument("--record")
    parser.add_argument("--demo", action="store_true")
    parser.add_argument("--bench", type=int)
    args = parser.parse_args()

    peer = Peer(args)
    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        context.sni_callback = lambda sslobj, name, ctx: peer.recorder.write("sni", name)

    if args.demo:
        handler = demo
    elif args.bench:
        handler = bench
    else:
        handler = scripted

    async def handle(ws, path=None):
        await handler(ws, peer)

    async with websockets.serve(handle, "127.0.0.1", args.port, ssl=context, create_protocol=protocol_class(peer),
                                ping_interval=None, compression=None, max_size=None) as server:
        port = server.sockets[0].getsockname()[1]
        print(f"PORT {port}", flush=True)
        await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
