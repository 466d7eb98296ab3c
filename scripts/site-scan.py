#!/usr/bin/env python3
"""Writes the scan file (as `kvlctl scan --csv` writes it) of a site of UNITS units.

    scripts/site-scan.py UNITS > site.csv

The site is what `kvl-device-sim --fleet ... --ck-every 4` makes, on
10.0.0.0/8 from 10.20.0.1: every fourth unit a CK unit sending to a multicast
group of its own, heard by the three OK units before it, with problems
planted as the site benchmark plants them: one CK unit in 50 sends unicast,
one OK unit in 61 requests its stream from a unit that is no CK unit, one
unit in 97 has another mask.
"""

import ipaddress
import sys

FIELDS = ["device", "status", "reason", "kind", "network", "ip", "mask", "gateway", "spoken_ip",
          "volume", "stream_type", "stream_address", "connection", "bandwidth"]


def main():
    if len(sys.argv) != 2 or not sys.argv[1].isdigit():
        sys.exit("usage: site-scan.py UNITS")
    count = int(sys.argv[1])
    first = ipaddress.IPv4Address("10.20.0.1")
    cks = max(count // 4, 1)
    out = [",".join(FIELDS)]
    for i in range(count):
        device = str(first + i)
        ordinal = min(i // 4, cks - 1)
        group = f"239.1.{ordinal // 254}.{ordinal % 254 + 1}"
        ck = (i + 1) % 4 == 0
        row = dict.fromkeys(FIELDS, "")
        row.update(device=device, status="found", kind="ck" if ck else "ok", ip=device,
                   mask="255.255.255.0" if i % 97 == 5 else "255.0.0.0", gateway="10.20.0.1")
        if ck:
            unicast = i % 50 == 3
            row.update(connection="unicast+request" if unicast else "multicast+request",
                       stream_address=str(first + 1) if unicast else group, bandwidth="128")
        else:
            request = i % 61 == 7
            row.update(network="static", spoken_ip="no", volume="60",
                       stream_type="request" if request else "multicast",
                       stream_address=str(first + 2) if request else group)
        out.append(",".join(row[name] for name in FIELDS))
    sys.stdout.write("\r\n".join(out) + "\r\n")


if __name__ == "__main__":
    main()
