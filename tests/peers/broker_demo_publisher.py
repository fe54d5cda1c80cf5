#!/usr/bin/python3
"""Sample evaluated alerts for the broker demo (scripts/demo broker).

Publishes one evaluated alert about every --interval seconds, as JSON, to
the fanout exchange "palvorine.alerts.evaluated" of the broker on
127.0.0.1:--port, virtual host --vhost, user guest. Over 33 alerts it goes
through every alert type in every tier; some alerts carry breaking news.

  broker_demo_publisher.py --port PORT --vhost VHOST [--interval SECONDS]

The program declares the exchange; this publisher only waits for it (at
most 30 s), so that it never declares it with flags of its own. A lost
connection is made again after a second; 60 s without one, or an exchange
that never appears, ends the publisher with 1. SIGTERM and SIGINT end it
with 0. Only warnings are written, to standard error.
"""

import argparse
import json
import logging
import random
import signal
import sys
import time
import uuid
from datetime import datetime, timedelta, timezone

import pika
import pika.exceptions

from demo_samples import COMPANIES, HEADLINES, rfc3339

EXCHANGE = "palvorine.alerts.evaluated"
EXCHANGE_WAIT_SECONDS = 30
RECONNECT_GIVE_UP_SECONDS = 60
RECONNECT_PAUSE_SECONDS = 1.0
# Waits are cut into steps this long, so that a stop signal is seen soon.
STEP_SECONDS = 0.2

log = logging.getLogger("broker_demo_publisher")

ALERT_TYPES = [
    "hod_break", "lod_break", "volume_acceleration", "top_reversal", "bottom_reversal", "squeeze",
    "micro_squeeze", "open_momentum", "fade_entry", "hod_reversal", "lod_bounce",
]
TIERS = ["A", "B", "C"]
# Mostly the tier's usual call, now and then another one.
RECOMMENDATIONS = {
    "A": (["TAKE", "CAUTION"], [0.8, 0.2]),
    "B": (["CAUTION", "TAKE", "PASS"], [0.6, 0.2, 0.2]),
    "C": (["PASS", "CAUTION"], [0.75, 0.25]),
}
CONFIDENCE = {"TAKE": 0.82, "CAUTION": 0.62, "PASS": 0.38}
REVERSAL_SIGNALS = ["rsi_divergence", "volume_climax", "upper_wick", "lower_high", "vwap_rejection"]


def details_for(kind, rng, price, now):
    """The details record of `kind`: every field its table requires, with
    the JSON type it requires (integers stay Python ints), and some of the
    optional ones."""
    bar = rfc3339(now.replace(second=0, microsecond=0))
    pct = lambda low, high: round(rng.uniform(low, high), 2)
    signals = rng.sample(REVERSAL_SIGNALS, rng.randint(2, 4))
    rsi = round(rng.uniform(22, 84), 1)
    if kind == "hod_break":
        above = pct(0.1, 2.5)
        details = {
            "previous_hod": round(price / (1 + above / 100), 2), "percent_above_hod": above,
            "break_count": rng.randint(1, 5), "bar_timestamp": bar,
            "first_break_ts": rfc3339(now - timedelta(minutes=rng.randint(3, 40))),
            "acceleration_ratio": pct(1.1, 3.0), "vwap_distance_pct": pct(0.5, 4.0),
        }
        if rng.random() < 0.4:
            details["om_tier"] = rng.choice(TIERS)
        return details
    if kind == "lod_break":
        below = pct(0.1, 2.5)
        return {
            "previous_lod": round(price / (1 - below / 100), 2), "percent_below_lod": below,
            "break_count": rng.randint(1, 5), "bar_timestamp": bar,
            "first_break_ts": rfc3339(now - timedelta(minutes=rng.randint(3, 40))),
            "vwap_distance_pct": pct(0.5, 4.0),
        }
    if kind == "volume_acceleration":
        early = rng.randint(5_000, 80_000)
        recent = int(early * rng.uniform(1.5, 4.5))
        window = rng.choice([60, 120, 300])
        return {
            "acceleration_ratio": round(recent / early, 2), "early_volume_avg": early,
            "recent_volume_avg": recent, "recent_volume_total": recent * (window // 60),
            "window_seconds": window, "price_change_pct": pct(-1.5, 3.0), "bar_timestamp": bar,
            "vwap_distance_pct": pct(-2.0, 2.5),
        }
    if kind == "top_reversal":
        return {
            "tier": rng.choice(TIERS), "gain_from_recent_low_pct": pct(8, 45),
            "hod": round(price * rng.uniform(1.005, 1.03), 2), "hod_breaks": rng.randint(1, 6),
            "signals": signals, "rsi": rsi, "message": "Top reversal after an extended run",
        }
    if kind == "bottom_reversal":
        return {
            "tier": rng.choice(TIERS), "decline_from_recent_high_pct": pct(6, 30),
            "lod": round(price * rng.uniform(0.97, 0.995), 2), "lod_breaks": rng.randint(1, 6),
            "signals": signals, "rsi": rsi, "message": "Bottom reversal off a washed-out low",
        }
    if kind in ("squeeze", "micro_squeeze"):
        vwap = round(price * rng.uniform(0.98, 1.01), 2)
        apex = round(price * rng.uniform(1.001, 1.01), 2)
        details = {
            "apex_bars": rng.randint(3, 12), "apex_price": apex, "high_slope": round(rng.uniform(-0.02, -0.001), 4),
            "low_slope": round(rng.uniform(0.001, 0.02), 4), "spread_pct": pct(0.2, 1.5), "vwap": vwap,
            "apex_vs_vwap_pct": round((apex - vwap) / vwap * 100, 2), "candles_analyzed": rng.randint(20, 60),
            "shape": rng.choice(["symmetric", "ascending", "descending"]),
            "message": "Price coiling toward the apex", "bar_timestamp": bar,
        }
        if kind == "micro_squeeze":
            details.update({
                "high_r_squared": round(rng.uniform(0.7, 0.99), 3), "low_r_squared": round(rng.uniform(0.7, 0.99), 3),
                "avg_volume": round(rng.uniform(8_000, 90_000), 1), "squeeze_count": rng.randint(1, 4),
            })
        return details
    if kind == "open_momentum":
        above = pct(0.2, 3.0)
        return {
            "tier": rng.choice(TIERS), "previous_hod": round(price / (1 + above / 100), 2),
            "percent_above_hod": above, "break_count": rng.randint(1, 4), "bar_timestamp": bar,
            "vwap_distance_pct": pct(0.5, 5.0),
        }
    if kind == "fade_entry":
        return {
            "gain_from_recent_low_pct": pct(20, 80), "hod": round(price * rng.uniform(1.02, 1.12), 2),
            "hod_breaks": rng.randint(1, 6), "wait_minutes": rng.randint(2, 15), "rsi": rsi,
            "red_candle_body_pct": pct(40, 90), "message": "Fade entry after the first red candle",
            "vwap_distance_pct": pct(1.0, 8.0),
        }
    if kind == "hod_reversal":
        return {
            "gain_pct": pct(5, 40), "hod": round(price * rng.uniform(1.005, 1.04), 2),
            "break_count": rng.randint(1, 6), "session": "regular", "rsi": rsi, "signals": signals,
            "message": "Rejected at the high of the day", "vwap_distance_pct": pct(0.5, 6.0),
        }
    if kind == "lod_bounce":
        return {
            "decline_pct": pct(4, 25), "lod": round(price * rng.uniform(0.96, 0.995), 2),
            "break_count": rng.randint(1, 6), "session": "regular", "rsi": rsi, "signals": signals,
            "message": "Bounce off the low of the day", "session_high_gain_pct": pct(1, 15),
            "vwap_distance_pct": pct(-6.0, -0.5),
        }
    raise ValueError(kind)


def sample_alert(sequence, rng, now):
    """One evaluated alert: its own keys, the enriched ones and the base
    ones, flattened into one object as the broker carries them. Type and
    tier follow the sequence (11 and 3 share no factor), the rest is
    drawn."""
    kind = ALERT_TYPES[sequence % len(ALERT_TYPES)]
    tier = TIERS[sequence % len(TIERS)]
    symbol, company, sector, industry, base, float_shares, market_cap = rng.choice(COMPANIES)
    names, weights = RECOMMENDATIONS[tier]
    recommendation = rng.choices(names, weights)[0]
    moment = now - timedelta(milliseconds=rng.randint(0, 2500))
    price = round(base * (1 + rng.uniform(-0.04, 0.06)), 2)
    previous_close = round(base * (1 + rng.uniform(-0.08, 0.02)), 2)
    volume = rng.randint(400_000, 60_000_000)
    volume_ratio = round(rng.uniform(1.2, 8.0), 2)
    alert = {
        "recommendation": recommendation,
        "confidence_score": round(min(0.99, max(0.05, CONFIDENCE[recommendation] + rng.uniform(-0.08, 0.08))), 2),
        "total_points": rng.randint(20, 95),
        "historical_win_rate": round(rng.uniform(0.38, 0.71), 3),
        "sample_size": rng.randint(40, 900),
        "reasoning": [f"{kind.replace('_', ' ')} confirmed on the 1-minute bar",
                      "Relative volume above the 20-day average"],
        "evaluation_latency_us": rng.randint(300, 4000),
        "quality_tier": tier,
        "company_name": company,
        "industry": industry,
        "sector": sector,
        "avg_volume": int(volume / volume_ratio),
        "gap_percent": round(rng.uniform(-6, 18), 2),
        "previous_close": previous_close,
        "session_open": round(previous_close * (1 + rng.uniform(-0.03, 0.05)), 2),
        "short_percent": round(rng.uniform(0.5, 24.0), 2),
        "market_cap": market_cap,
        "country": "US",
        "float_shares": float_shares,
        "dollar_volume": round(price * volume, 2),
        "is_etf": False,
        "has_breaking_news": False,
        "subscription_type": "premium",
        "alert_id": str(uuid.uuid4()),
        "symbol": symbol,
        "timestamp": rfc3339(moment),
        "alert_type": kind,
        "price": price,
        "volume": volume,
        "volume_ratio": volume_ratio,
        "session": "regular",
        "details": {"type": kind, **details_for(kind, rng, price, moment)},
        "data_source": "demo",
        "session_volume": volume + rng.randint(100_000, 9_000_000),
    }
    if symbol == "HOLO":
        alert["reverse_split_date"] = rfc3339(moment - timedelta(days=12))
    if sequence % 5 == 0:
        alert.update({
            "has_breaking_news": True,
            "breaking_news_keywords": rng.sample(["earnings", "guidance", "upgrade", "contract", "buyback"], 2),
            "news_sentiment": round(rng.uniform(-0.6, 0.9), 2),
            "latest_news_ts": rfc3339(moment - timedelta(minutes=rng.randint(1, 9))),
            "news_headline": rng.choice(HEADLINES).format(symbol),
            "is_contract_news": False,
        })
    return json.dumps(alert, separators=(",", ":"))


class Stop:
    def __init__(self):
        self.requested = False
        for number in (signal.SIGTERM, signal.SIGINT):
            signal.signal(number, self.request)

    def request(self, number, frame):
        self.requested = True


def pause(stop, seconds, connection=None):
    """Waits `seconds` or until a stop is asked for; with a connection,
    keeps serving it (heartbeats) meanwhile."""
    deadline = time.monotonic() + seconds
    while not stop.requested:
        left = deadline - time.monotonic()
        if left <= 0:
            return
        if connection is None:
            time.sleep(min(left, STEP_SECONDS))
        else:
            connection.process_data_events(time_limit=min(left, STEP_SECONDS))


def wait_for_exchange(connection, stop):
    """A channel once the exchange exists, or None (stopped, or not there in
    time). A passive declaration of a missing exchange closes its channel,
    so each try takes a new one."""
    deadline = time.monotonic() + EXCHANGE_WAIT_SECONDS
    while not stop.requested:
        channel = connection.channel()
        try:
            channel.exchange_declare(exchange=EXCHANGE, passive=True)
            return channel
        except pika.exceptions.ChannelClosedByBroker as error:
            if error.reply_code != 404:
                raise
        if time.monotonic() >= deadline:
            log.warning("the exchange %s did not appear within %d s", EXCHANGE, EXCHANGE_WAIT_SECONDS)
            return None
        pause(stop, 0.5, connection)
    return None


def publish(args, stop):
    parameters = pika.ConnectionParameters(
        host="127.0.0.1", port=args.port, virtual_host=args.vhost,
        credentials=pika.PlainCredentials("guest", "guest"),
        connection_attempts=1, socket_timeout=5, stack_timeout=10, blocked_connection_timeout=30)
    properties = pika.BasicProperties(content_type="application/json", delivery_mode=1)
    rng = random.Random()
    sequence = 0
    unconnected_since = time.monotonic()
    while not stop.requested:
        try:
            connection = pika.BlockingConnection(parameters)
        except pika.exceptions.AMQPError as error:
            if time.monotonic() - unconnected_since >= RECONNECT_GIVE_UP_SECONDS:
                log.warning("no connection to 127.0.0.1:%d for %d s, giving up (%r)", args.port,
                            RECONNECT_GIVE_UP_SECONDS, error)
                return 1
            pause(stop, RECONNECT_PAUSE_SECONDS)
            continue
        try:
            channel = wait_for_exchange(connection, stop)
            if channel is None:
                return 0 if stop.requested else 1
            while not stop.requested:
                sequence += 1
                body = sample_alert(sequence, rng, datetime.now(timezone.utc))
                channel.basic_publish(exchange=EXCHANGE, routing_key="", body=body, properties=properties)
                pause(stop, args.interval, connection)
        except pika.exceptions.AMQPError as error:
            log.warning("connection lost (%r), connecting again", error)
            pause(stop, RECONNECT_PAUSE_SECONDS)
        finally:
            unconnected_since = time.monotonic()
            try:
                if connection.is_open:
                    connection.close()
            except pika.exceptions.AMQPError:
                pass
    return 0


def main():
    parser = argparse.ArgumentParser(description="Publishes sample evaluated alerts for the broker demo.")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--vhost", required=True)
    parser.add_argument("--interval", type=float, default=1.0)
    args = parser.parse_args()
    if not args.interval > 0:
        parser.error("--interval must be above 0")
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr, format="broker_demo_publisher: %(message)s")
    # pika reports every failed attempt as an error of its own; ours say it
    # once, as a warning.
    logging.getLogger("pika").setLevel(logging.CRITICAL)
    return publish(args, Stop())


if __name__ == "__main__":
    sys.exit(main())
