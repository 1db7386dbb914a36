#!/usr/bin/env python3
"""Reference values for the procedural scene hash and ground profiles.

Written from the rules alone: every step is rounded to float32, and sine,
cosine and exp are the C library's sinf, cosf and expf, as the C++ calls them.
Run by hand (python3 spatial_mesh_reference.py); the suite only holds the
numbers it printed.
"""
import ctypes
import ctypes.util
import math
import struct

libm = ctypes.CDLL(ctypes.util.find_library("m"))
for name in ("sinf", "cosf", "expf"):
    getattr(libm, name).restype = ctypes.c_float
    getattr(libm, name).argtypes = [ctypes.c_float]


def F(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def add(a, b): return F(a + b)
def sub(a, b): return F(a - b)
def mul(a, b): return F(a * b)
def div(a, b): return F(a / b)
def sin(x): return libm.sinf(F(x))
def cos(x): return libm.cosf(F(x))
def exp(x): return libm.expf(F(x))
def clamp01(t): return min(max(t, 0.0), 1.0)


def h(n):
    v = mul(sin(add(mul(F(n), F(127.1)), F(31.7))), F(43758.54))
    return sub(v, F(math.floor(v)))


def undulation(x, z):
    s = sin(add(mul(F(0.057), x), mul(F(0.021), z)))
    c = abs(cos(sub(mul(F(0.045), z), mul(F(0.082), x))))
    return add(mul(mul(s, s), 12.0), mul(mul(mul(c, c), c), 8.0))


def delta(x, z):
    x, z = F(x), F(z)
    in_trunk = z <= 120 and z >= -10
    wander = mul(4.0, sin(mul(F(0.06), z)))
    depth = 0.0
    for i in range(7):
        o = i - 3
        trunk = i == 3
        start = -10.0 if trunk else float(7 * abs(o) + 15)
        if trunk and not in_trunk:
            continue
        if not trunk and not (z <= 120 and z >= start):
            continue
        t = clamp01(div(sub(z, start), sub(115.0, start)))
        s = mul(mul(t, t), sub(3.0, mul(2.0, t)))
        width = add(mul(6.0, t), 7.0) if trunk else add(mul(F(4.2), t), F(2.2))
        centre = add(wander, mul(mul(float(o), s), 12.0))
        d = div(sub(x, centre), mul(F(0.68), width))
        depth = max(depth, exp(-mul(d, d)))
    g = undulation(x, z)
    fade = clamp01(div(sub(z, 105.0), 15.0))
    inner = sub(add(mul(F(0.025), g), F(0.55)), mul(F(1.2), depth))
    return sub(mul(sub(1.0, fade), inner), mul(F(0.6), fade))


def ground(style, lowered, x, z):
    x, z = F(x), F(z)
    valley = exp(div(-mul(x, x), 95.0))
    g = undulation(x, z)
    hh = mul(sub(1.0, valley), g)
    base = sub(hh, F(1.7)) if lowered else hh
    if style == 1:
        base = sub(mul(hh, F(0.18)), F(1.2))
    if style == 18:
        base = sub(mul(mul(sub(1.0, exp(div(-mul(x, x), 1400.0))), g), F(0.22)), 1.0)
    if style == 19:
        return F(-2.4) if abs(x) < F(7.7) else F(-0.55)
    if style in (2, 23):
        return F(-0.55)
    if style == 22:
        return sub(mul(g, F(0.07)), F(1.4))
    if style == 11:
        return sub(mul(g, F(0.055)), F(1.3))
    if style in (7, 12, 21):
        return sub(mul(mul(sub(1.0, exp(div(-mul(x, x), 950.0))), g), F(0.1)), F(0.8))
    if style in (8, 14, 16):
        return sub(mul(sin(add(mul(F(0.21), x), mul(F(0.12), z))), F(0.35)), F(2.2))
    if style == 9:
        return sub(sub(mul(g, F(0.28)), mul(3.0, exp(div(-mul(x, x), 230.0)))), F(0.8))
    if style == 13:
        return sub(sub(mul(g, F(0.8)), mul(6.0, valley)), 4.0)
    if style == 20:
        return delta(x, z)
    return base


if __name__ == "__main__":
    print("// hash: n, h(n)")
    for n in (0, 1, 2, 7, 13, 17, 71, 97, 412, 1000, 4096, -5):
        print(f"    {{{n}.0f, {h(n)!r}f}},")
    print("// ground: style, lowered, x, z, height")
    points = [(-37.5, 12.25), (3.0, -30.0), (12.8, 44.4), (-6.1, 101.7), (25.0, 118.0), (48.0, 76.5)]
    for style in (0, 1, 5, 7, 9, 11, 13, 16, 18, 22):
        for lowered in (False, True):
            for x, z in points[(style % 3):(style % 3) + 3]:
                print(f"    {{{style}, {str(lowered).lower()}, {x}f, {z}f, {ground(style, lowered, x, z)!r}f}},")
    print("// delta: x, z, height")
    for x, z in ((0.0, 0.0), (4.0, 30.0), (-14.0, 60.0), (30.0, 80.0), (-2.0, 110.0), (7.5, -5.0), (1.0, 36.0)):
        print(f"    {{{x}f, {z}f, {delta(x, z)!r}f}},")
