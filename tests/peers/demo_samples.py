"""Sample companies and headlines shared by the demo feeds (ws_peer.py
--demo and broker_demo_publisher.py), and their time format."""

from datetime import timezone

COMPANIES = [
    ("NVDA", "NVIDIA Corporation", "Technology", "Semiconductors", 875.0, 2_460_000_000, 2.19e12),
    ("TSLA", "Tesla, Inc.", "Consumer Cyclical", "Auto Manufacturers", 182.0, 2_850_000_000, 5.8e11),
    ("AMD", "Advanced Micro Devices", "Technology", "Semiconductors", 178.0, 1_610_000_000, 2.9e11),
    ("PLTR", "Palantir Technologies", "Technology", "Software", 24.6, 2_050_000_000, 5.4e10),
    ("SOFI", "SoFi Technologies", "Financial Services", "Credit Services", 7.9, 1_050_000_000, 8.4e9),
    ("MARA", "Marathon Digital", "Financial Services", "Capital Markets", 21.3, 268_000_000, 5.7e9),
    ("RIVN", "Rivian Automotive", "Consumer Cyclical", "Auto Manufacturers", 11.2, 906_000_000, 1.1e10),
    ("SMCI", "Super Micro Computer", "Technology", "Computer Hardware", 912.0, 52_100_000, 5.3e10),
    ("GME", "GameStop Corp.", "Consumer Cyclical", "Specialty Retail", 14.1, 305_000_000, 4.3e9),
    ("HOLO", "MicroCloud Hologram", "Technology", "Electronic Components", 3.42, 8_900_000, 3.1e7),
    ("BBAI", "BigBear.ai Holdings", "Technology", "Information Technology Services", 2.87, 145_000_000, 4.4e8),
]
HEADLINES = [
    "{} raises full-year guidance on strong demand",
    "{} shares jump after analyst upgrade to Buy",
    "{} announces $2B share buyback program",
    "{} falls as regulator opens inquiry",
    "{} wins multi-year supply contract",
]


def rfc3339(moment):
    return moment.astimezone(timezone.utc).isoformat(timespec="milliseconds").replace("+00:00", "Z")
