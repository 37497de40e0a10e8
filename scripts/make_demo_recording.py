#!/usr/bin/env python3
"""Makes resources/demo.rec, the demo recording the window lists in its
"Files" group: four minutes of a DSMR 5.0.2 three-phase meter with a gas
meter on channel 1, one telegram a second, made from the first telegram of
resources/samples/dsmr502_sample.p1. Power, currents and voltages move, the
energy registers count up, the gas reading changes at 22:05, telegram 120 has
a value changed after its CRC was computed (a CRC verdict NOK), and from
telegram 180 on the meter counts one more long power failure and its log has
a second entry. Each telegram arrives in two chunks, as from a serial port.

Python 3, standard library only: scripts/make_demo_recording.py
"""
import math
import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLE = os.path.join(ROOT, "resources", "samples", "dsmr502_sample.p1")
OUT = os.path.join(ROOT, "resources", "demo.rec")
COUNT = 240
START = 1702760580  # 2023-12-16 21:03:00 UTC, 22:03:00 winter time in NL
DAMAGED = 120
POWER_FAILURE = 180


def crc16(data: bytes) -> int:
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def template() -> list:
    text = open(SAMPLE, "rb").read().decode("latin-1")
    first = text[: text.index("!")]
    return first.split("\r\n")


def stamp(t: int) -> str:
    # Local winter time (UTC+1) as the meter writes it.
    import time

    tm = time.gmtime(t + 3600)
    return time.strftime("%y%m%d%H%M%S", tm) + "W"


def telegram(i: int, lines: list, energy: list) -> bytes:
    t = START + i
    p = [0.150 + 0.090 * math.sin(i / 17.0 + k * 2.1) + (0.9 if 60 <= i < 75 and k == 0 else 0)
         for k in range(3)]
    p = [max(0.0, v) for v in p]
    v = [229.8 + 1.2 * math.sin(i / 23.0 + k) for k in range(3)]
    energy[0] += sum(p) / 3600.0
    gas = 456.789 if t < 1702760700 else 456.912
    gas_time = 1702760400 if t < 1702760700 else 1702760700
    out = []
    for line in lines:
        code = line.split("(")[0]
        if code == "0-0:1.0.0":
            line = "0-0:1.0.0(%s)" % stamp(t)
        elif code == "1-0:1.8.1":
            line = "1-0:1.8.1(%010.3f*kWh)" % energy[0]
        elif code == "1-0:1.7.0":
            line = "1-0:1.7.0(%06.3f*kW)" % sum(p)
        elif code == "0-0:96.7.9" and i >= POWER_FAILURE:
            line = "0-0:96.7.9(00003)"
        elif code == "1-0:99.97.0" and i >= POWER_FAILURE:
            line = ("1-0:99.97.0(2)(0-0:96.7.19)(170108161107W)(0000000240*s)"
                    "(231216220555W)(0000000185*s)")
        elif code in ("1-0:32.7.0", "1-0:52.7.0", "1-0:72.7.0"):
            k = ("1-0:32.7.0", "1-0:52.7.0", "1-0:72.7.0").index(code)
            line = "%s(%05.1f*V)" % (code, v[k])
        elif code in ("1-0:31.7.0", "1-0:51.7.0", "1-0:71.7.0"):
            k = ("1-0:31.7.0", "1-0:51.7.0", "1-0:71.7.0").index(code)
            line = "%s(%03d*A)" % (code, round(p[k] * 1000 / v[k]))
        elif code in ("1-0:21.7.0", "1-0:41.7.0", "1-0:61.7.0"):
            k = ("1-0:21.7.0", "1-0:41.7.0", "1-0:61.7.0").index(code)
            line = "%s(%06.3f*kW)" % (code, p[k])
        elif code == "0-1:24.2.1":
            line = "0-1:24.2.1(%s)(%09.3f*m3)" % (stamp(gas_time), gas)
        out.append(line)
    body = "\r\n".join(out) + "!"
    crc = crc16(body.encode("latin-1"))
    if i == DAMAGED:
        body = body.replace("1-0:1.8.2(002345.678*kWh)", "1-0:1.8.2(002345.679*kWh)")
    return (body + "%04X\r\n" % crc).encode("latin-1")


def main() -> None:
    lines = template()
    energy = [1234.567]
    rec = bytearray(b"telvane-check recording 1\n")
    for i in range(COUNT):
        data = telegram(i, lines, energy)
        half = len(data) // 2
        for n, part in enumerate((data[:half], data[half:])):
            t = START + i + 0.020 + n * 0.041
            rec += b"%d.%06d %d\n" % (int(t), round((t - int(t)) * 1e6), len(part))
            rec += part + b"\n"
    with open(OUT, "wb") as f:
        f.write(rec)
    print("%s: %d telegrams, %d bytes" % (OUT, COUNT, len(rec)))


if __name__ == "__main__":
    main()
