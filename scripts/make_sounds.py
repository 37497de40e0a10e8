#!/usr/bin/env python3
"""Makes the program's built-in sounds: short tones as 16-bit mono WAVE files.

Run from anywhere; writes resources/sounds/*.wav. The output depends on
nothing but this script, so running it again gives the same files.
"""

import math
import os
import struct
import wave

RATE = 22050
AMPLITUDE = 0.45  # of full scale
OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "sounds")


def envelope(i, n, attack=0.005, release=0.02):
    """Soft start and end, so no tone clicks."""
    t = i / RATE
    end = (n - i) / RATE
    return min(1.0, t / attack if attack else 1.0, end / release if release else 1.0)


def tone(freq, seconds, decay=0.0, harmonics=(1.0,)):
    """A tone; decay > 0 lets it die away like a struck bell."""
    n = int(RATE * seconds)
    out = []
    for i in range(n):
        t = i / RATE
        v = sum(a * math.sin(2 * math.pi * freq * (k + 1) * t) for k, a in enumerate(harmonics))
        v /= sum(harmonics)
        if decay:
            v *= math.exp(-decay * t)
        out.append(v * envelope(i, n))
    return out


def sweep(f0, f1, seconds):
    """A tone gliding from f0 to f1 (exponential glide)."""
    n = int(RATE * seconds)
    out = []
    phase = 0.0
    for i in range(n):
        f = f0 * (f1 / f0) ** (i / max(1, n - 1))
        phase += 2 * math.pi * f / RATE
        out.append(math.sin(phase) * envelope(i, n))
    return out


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def join(*parts):
    out = []
    for p in parts:
        out.extend(p)
    return out


SOUNDS = {
    # Reading or a link stops, a list is refreshed: one short high beep.
    "activity_beep": lambda: tone(1320, 0.07, harmonics=(1.0, 0.2)),
    # A serious warning: two alternating tones, three times.
    "bigwarning": lambda: join(*[join(tone(660, 0.14), tone(440, 0.14)) for _ in range(3)]),
    # A falling boink.
    "boink": lambda: sweep(700, 180, 0.22),
    # Three rising chime notes (C6, E6, G6), each dying away.
    "chime_up": lambda: join(tone(1047, 0.16, decay=12, harmonics=(1.0, 0.3, 0.1)),
                             tone(1319, 0.16, decay=12, harmonics=(1.0, 0.3, 0.1)),
                             tone(1568, 0.35, decay=8, harmonics=(1.0, 0.3, 0.1))),
    # Refusal: two low beeps.
    "negativebeep": lambda: join(tone(233, 0.12, harmonics=(1.0, 0.5, 0.25)), silence(0.05),
                                 tone(196, 0.18, harmonics=(1.0, 0.5, 0.25))),
    # Reading or a link starts: a rising glide.
    "power_on": lambda: sweep(300, 1200, 0.3),
    # A sonar ping that dies away.
    "sonar_ping": lambda: tone(1480, 0.7, decay=6, harmonics=(1.0, 0.15)),
    # Gentle two-note alert.
    "sweetalert1": lambda: join(tone(880, 0.12, decay=6), tone(1175, 0.25, decay=6)),
    # Gentle three-note alert, falling.
    "sweetalert2": lambda: join(tone(1568, 0.1, decay=6), tone(1319, 0.1, decay=6),
                                tone(1047, 0.25, decay=6)),
}


def write(name, samples):
    path = os.path.join(OUT_DIR, name + ".wav")
    frames = b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, s)) * AMPLITUDE * 32767)))
                      for s in samples)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)
    return path


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    for name, make in SOUNDS.items():
        path = write(name, make())
        print(os.path.relpath(path))


if __name__ == "__main__":
    main()
