#!/usr/bin/env python3
"""Writes the ring sound asd.wav: two short bursts of a warbling two-tone ring.

16 kHz, mono, 16-bit PCM, about 1.6 seconds (about 50 KB). Deterministic, so the committed
file can be checked: python3 make_ring.py asd.wav && git diff --stat asd.wav
"""
import math
import struct
import sys
import wave

RATE = 16000
AMPLITUDE = 0.45 * 32767


def burst(seconds):
    """A tone switching between 1000 Hz and 1250 Hz twenty times a second, with soft edges."""
    n = int(RATE * seconds)
    fade = int(RATE * 0.01)
    phase = 0.0
    out = []
    for i in range(n):
        freq = 1000.0 if (i * 20 // RATE) % 2 == 0 else 1250.0
        phase += 2.0 * math.pi * freq / RATE
        edge = min(1.0, i / fade, (n - 1 - i) / fade)
        out.append(int(AMPLITUDE * edge * math.sin(phase)))
    return out


def silence(seconds):
    return [0] * int(RATE * seconds)


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else "asd.wav"
    samples = burst(0.4) + silence(0.2) + burst(0.4) + silence(0.6)
    with wave.open(target, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))


if __name__ == "__main__":
    main()
