#!/usr/bin/python3
"""A stand-in for the alert service's WebSocket endpoint, for tests and the demo.

Serves plain WebSocket, or TLS with --cert/--key, on 127.0.0.1. Prints
"PORT <n>" on standard output once it listens.

Two modes answer nothing at all: --silent accepts every connection and
never reads or writes a byte (not even TLS's); --full-backlog fills its
own accept queue with one connection and never accepts, so the kernel
drops every further connection attempt and the connect waits.

Test mode (--script FILE --record FILE): the script is a JSON object
{"connections": [conn, ...]}, one entry per connection in the order they
arrive (connections past the end get the last entry). An entry may hold
  "status": 401          answer the upgrade with this HTTP status instead
  "hang": true           never answer the upgrade at all
  "reason_phrase": "X"   the reason phrase of the 101 response
  "extra_headers": {..}  header fields added to the 101 response
  "raw_response": "..."  these bytes instead of an HTTP answer, then silence;
                         "pad_header": n puts a header line of n bytes in it
  "actions": [...]       what to do once connected, in order:
     {"text": "..."}  {"binary": "..."}  {"ping": "payload"}  {"sleep": s}
     {"text": "...", "pad_to": n}  the text filled with spaces to n bytes
     {"pings": n}         n ping frames back to back (payloads "0", "1"...);
                          "size": k pads each payload to k bytes and
                          writes them a thousand at a time
     {"close": [code, "reason"]}  {"fin": true}  {"reset": true}
     {"wait_texts": n}    wait until the client has sent n text messages
     {"raw": "hex"}       these bytes as they are, outside the protocol
     {"hold": true}       stop reading and never close: a peer that does
                          not answer a closing handshake
     {"stop_reading": true}  read nothing more (the kernel still takes data
                          until the buffer is full) and go on
After the actions the peer waits for the client to close. Every event goes
to the record file as one line:
  connect <conn> <request target>
  header <conn> <name>: <value>
  text <conn> <message>       binary <conn> <hex>       pong <conn> <payload>
  ping <conn> <payload>
  closed <conn> <close code or None>
  sni <server name the TLS client sent, or None>
  accepted <n>                the nth connection, in --silent mode

Demo mode (--demo): streams sample alerts of every type and tier, news and
app-level pings to every client, without end.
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
import threading
from datetime import datetime, timedelta, timezone

import websockets
from websockets.frames import OP_PING, OP_PONG, Frame
from websockets.legacy.server import WebSocketServerProtocol

from demo_samples import COMPANIES, HEADLINES, rfc3339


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
            raw = self.entry.get("raw_response")
            if raw is not None:
                pad = self.entry.get("pad_header", 0)
                if pad:
                    raw = raw.replace("\r\n\r\n", "\r\nX-Pad: " + "a" * pad + "\r\n\r\n", 1)
                self.transport.write(raw.encode())
                await asyncio.Event().wait()
            if self.entry.get("hang"):
                await asyncio.Event().wait()
            status = self.entry.get("status")
            if status:
                return http.HTTPStatus(status), [], b"refused by the test peer\n"
            return None

        def write_http_response(self, status, headers, body=None):
            for name, value in self.entry.get("extra_headers", {}).items():
                headers[name] = value
            phrase = self.entry.get("reason_phrase")
            if phrase and status == http.HTTPStatus.SWITCHING_PROTOCOLS:
                self.transport.write(f"HTTP/1.1 101 {phrase}\r\n{headers}".encode())
                return
            super().write_http_response(status, headers, body)

        async def read_frame(self, max_size):
            frame = await super().read_frame(max_size)
            if frame.opcode == OP_PONG:
                peer.recorder.write("pong", self.index, frame.data.decode("utf-8", "replace"))
            elif frame.opcode == OP_PING:
                peer.recorder.write("ping", self.index, frame.data.decode("utf-8", "replace"))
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
            text = action["text"]
            pad_to = action.get("pad_to", 0)
            if len(text.encode()) < pad_to:
                text += " " * (pad_to - len(text.encode()))
            await ws.send(text)
        elif "pings" in action and "size" in action:
            # Written a thousand at a time: a flood as fast as the client
            # takes it.
            size = action["size"]
            for start in range(0, action["pings"], 1000):
                frames = (Frame(OP_PING, str(n).encode().ljust(size, b".")).serialize(mask=False)
                          for n in range(start, start + 1000))
                ws.transport.write(b"".join(frames))
                await ws.drain()
        elif "pings" in action:
            for n in range(action["pings"]):
                await ws.write_frame(True, OP_PING, str(n).encode())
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
        elif "raw" in action:
            ws.transport.write(bytes.fromhex(action["raw"]))
        elif "hold" in action:
            ws.transport.pause_reading()
            await asyncio.Event().wait()
        elif "stop_reading" in action:
            ws.transport.pause_reading()


async def scripted(ws, peer):
    texts = []
    reader = asyncio.create_task(read_client(ws, peer, texts))
    try:
        await run_actions(ws, ws.entry.get("actions", []), texts)
    except websockets.ConnectionClosed:
        pass
    await reader
    peer.recorder.write("closed", ws.index, ws.close_code)


# --- the demo feed ------------------------------------------------------------

ALERT_TYPES = [
    ("hod_break", "H", "HOD Break"), ("lod_break", "L", "LOD Break"),
    ("volume_acceleration", "V", "Volume Accel"), ("top_reversal", "T", "Top Reversal"),
    ("bottom_reversal", "B", "Bottom Reversal"), ("squeeze", "S", "Squeeze"),
    ("micro_squeeze", "M", "Micro Squeeze"), ("open_momentum", "O", "Open Momentum"),
    ("fade_entry", "F", "Fade Entry"), ("hod_reversal", "R", "HOD Reversal"),
    ("lod_bounce", "D", "LOD Bounce"),
]
TIERS = ["A", "B", "C"]
RECOMMENDATION = {"A": "TAKE", "B": "CAUTION", "C": "PASS"}


def volume_text(n):
    if n >= 1_000_000:
        return f"{n / 1_000_000:.1f}M"
    if n >= 1000:
        return f"{n / 1000:.0f}K"
    return str(n)


def count_text(n):
    if n >= 1_000_000_000:
        return f"{n / 1_000_000_000:.1f}B"
    return volume_text(n)


def dollars_text(x):
    if x >= 1e9:
        return f"${x / 1e9:.1f}B"
    if x >= 1e6:
        return f"${x / 1e6:.0f}M"
    return f"${x / 1e3:.0f}K"


def details_text(kind, rng, price):
    if kind in ("hod_break", "lod_break"):
        return f"Lvl: ${price * rng.uniform(0.985, 0.998):.2f}"
    if kind == "open_momentum":
        return f"OM:{rng.choice('ABC')} Lvl: ${price * 0.99:.2f}"
    if kind == "volume_acceleration":
        return f"{rng.uniform(1.5, 4.5):.1f}x accel"
    if kind in ("squeeze", "micro_squeeze"):
        return f"apex {rng.randint(3, 12)}b, {rng.uniform(0.2, 1.5):.1f}% spread"
    if kind == "fade_entry":
        return f"+{rng.uniform(20, 80):.0f}% ext, {rng.randint(2, 15)}min wait, {rng.uniform(40, 90):.0f}% body"
    return f"{rng.randint(2, 5)} signals"


def sample_alert(sequence, now, news=None):
    kind, code, display = ALERT_TYPES[sequence % len(ALERT_TYPES)]
    tier = TIERS[sequence % len(TIERS)]
    symbol, company, sector, industry, base, float_shares, market_cap = COMPANIES[sequence % len(COMPANIES)]
    rng = random.Random(sequence)
    price = round(base * (1 + rng.uniform(-0.03, 0.05)), 2)
    falling = kind in ("lod_break", "bottom_reversal", "lod_bounce")
    move = round(price * rng.uniform(0.004, 0.06) * (-1 if falling else 1), 2)
    volume = rng.randint(400_000, 60_000_000)
    session_volume = volume + rng.randint(100_000, 9_000_000)
    short_percent = round(rng.uniform(0.5, 24.0), 2)
    reversal = kind in ("top_reversal", "bottom_reversal", "hod_reversal", "lod_bounce")
    data = {
        "timestamp": rfc3339(now),
        "bar_timestamp": None if reversal or kind == "fade_entry" else rfc3339(now.replace(second=0, microsecond=0)),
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
        "tier_display": tier,
        "details": details_text(kind, rng, price),
        "country": "US",
        "float_display": f"{count_text(float_shares)}({short_percent:.0f}%)",
        "float_shares": float_shares,
        "short_percent": short_percent,
        "reverse_split_date": rfc3339(now - timedelta(days=12)) if symbol == "HOLO" else None,
        "market_cap_display": dollars_text(market_cap),
        "company_name": company,
        "sector": sector,
        "industry": industry,
        "data_source": "demo",
        "recommendation": RECOMMENDATION[tier],
        "confidence_score": round({"A": 0.85, "B": 0.66, "C": 0.41}[tier] + rng.uniform(-0.05, 0.05), 2),
        "historical_win_rate": round(rng.uniform(0.38, 0.71), 3),
        "sample_size": rng.randint(40, 900),
        "reasoning": [f"{display} confirmed on the 1-minute bar", "Relative volume above the 20-day average"],
        "reversal_signals": ["rsi_divergence", "volume_climax"] if reversal else [],
        "breaking_news_keywords": news["keywords"] if news else [],
        "has_breaking_news": news is not None,
        "news_sentiment": news["sentiment"] if news else None,
        "latest_news_ts": news["time"] if news else None,
        "news_headline": news["headline"] if news else None,
        "subscription_type": "premium",
        "break_count": rng.randint(1, 4) if kind in ("hod_break", "lod_break", "open_momentum") else None,
        "acceleration_ratio": round(rng.uniform(1.1, 3.0), 2) if kind == "hod_break" else None,
        "break_velocity": round(rng.uniform(0.1, 0.9), 2) if kind in ("hod_break", "lod_break") else None,
        "move_from_close": round(rng.uniform(-8, 12), 2) if kind in ("hod_break", "lod_break") else None,
        "session_volume": session_volume,
        "session_volume_display": volume_text(session_volume),
        "vwap_distance_pct": None if kind in ("top_reversal", "bottom_reversal") else round(rng.uniform(-2.5, 2.5), 2),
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


def alert_news(sequence, now):
    symbol = COMPANIES[sequence % len(COMPANIES)][0]
    return {
        "keywords": ["earnings", "guidance"],
        "sentiment": 0.6,
        "time": (now - timedelta(minutes=3)).isoformat(timespec="seconds"),
        "headline": HEADLINES[sequence % len(HEADLINES)].format(symbol),
    }


async def demo(ws, peer):
    """A trading session in fast motion: an alert every second or so, some
    with news of their own, breaking news for a symbol just alerted now and
    then, and an app-level ping from time to time."""
    reader = asyncio.create_task(read_client(ws, peer, []))
    sequence = 0
    try:
        await ws.send(json.dumps({"type": "Status", "data": {"connected": True}}))
        while True:
            now = datetime.now(timezone.utc)
            sequence += 1
            await ws.send(sample_alert(sequence, now, alert_news(sequence, now) if sequence % 5 == 0 else None))
            if sequence % 7 == 0:
                await ws.send(sample_news(sequence, now))
            if sequence % 20 == 0:
                await ws.send('{"type":"Ping"}')
            await asyncio.sleep(random.uniform(0.3, 1.5))
    except websockets.ConnectionClosed:
        pass
    await reader


# --- the modes that answer nothing ----------------------------------------------

def listening_socket(args, backlog):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", args.port))
    sock.listen(backlog)
    return sock


def silent(args):
    recorder = Recorder(args.record)
    sock = listening_socket(args, 16)
    print(f"PORT {sock.getsockname()[1]}", flush=True)
    held = []
    while True:
        connection, _ = sock.accept()
        held.append(connection)
        recorder.write("accepted", len(held))


def full_backlog(args):
    # Linux queues one connection more than the backlog.
    sock = listening_socket(args, 0)
    filler = socket.create_connection(sock.getsockname())
    print(f"PORT {sock.getsockname()[1]}", flush=True)
    threading.Event().wait()
    filler.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--script")
    parser.add_argument("--record")
    parser.add_argument("--demo", action="store_true")
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--full-backlog", action="store_true")
    args = parser.parse_args()
    if args.silent:
        return silent(args)
    if args.full_backlog:
        return full_backlog(args)

    peer = Peer(args)
    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        context.sni_callback = lambda sslobj, name, ctx: peer.recorder.write("sni", name)

    handler = demo if args.demo else scripted

    async def handle(ws, path=None):
        await handler(ws, peer)

    async with websockets.serve(handle, sock=listening_socket(args, 100), ssl=context,
                                create_protocol=protocol_class(peer), ping_interval=None, compression=None,
                                max_size=None) as server:
        port = server.sockets[0].getsockname()[1]
        print(f"PORT {port}", flush=True)
        await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
