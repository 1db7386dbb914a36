#!/usr/bin/python3
"""Reference values for the run worlds' ground functions, written from their
definitions alone (numpy float32 arithmetic, uint32 hashes that wrap), so the
C++ tests compare against numbers that did not come from the C++.

Run it by hand after changing a definition; the suite does not run it:
    /usr/bin/python3 tests/visuals/worlds/run_world_reference.py
and paste the printed tables into RunWorldTerrainTests.cpp.
"""

import numpy as np

f32 = np.float32
u32 = np.uint32


def scramble(u):
    with np.errstate(over="ignore"):
        u = u32(u) * u32(0x85EBCA77)
        u ^= u >> u32(13)
        u = u * u32(0xC2B2AE3D)
    return u32(u)


def fold(u):
    return f32(int((u >> u32(16)) ^ (u & u32(0xFFFF)))) / f32(65535)


def smooth(q):
    return q * q * (f32(3) - f32(2) * q)


def lunar_height(x, z, w, k, impacts, bass):
    x, z, w, k, bass = f32(x), f32(z), f32(w), f32(k), f32(bass)
    cx = int(np.floor(x / f32(30)))
    cz = int(np.floor(z / f32(30)))
    h = f32(1.5)
    for j in (-1, 0, 1):
        for i in (-1, 0, 1):
            with np.errstate(over="ignore"):
                t = u32((cx + i) & 0xFFFFFFFF) * u32(1597334677) ^ u32((cz + j) & 0xFFFFFFFF) * u32(3812015801)
            t = u32(t ^ (t >> u32(16)))
            rnd = fold(scramble(t ^ u32(41)))
            radius = f32(6.5) + f32(8) * rnd
            jx = fold(scramble(t ^ u32(11)))
            jz = fold(scramble(t ^ u32(27)))
            centre_x = f32(30) * (f32(cx + i) + f32(0.175) + f32(0.65) * jx)
            centre_z = f32(30) * (f32(cz + j) + f32(0.175) + f32(0.65) * jz)
            dx, dz = x - centre_x, z - centre_z
            a = np.sqrt(dx * dx + dz * dz) / radius
            if a > f32(1.6):
                continue
            rim_arg = (a - f32(1)) * f32(5.5)
            rim = np.exp(-rim_arg * rim_arg)
            q = np.clip((a - f32(0.12)) / f32(0.79), f32(0), f32(1))
            bowl = f32(1) - q * q * (f32(3) - f32(2) * q)
            peak = f32(0.8) * np.exp(f32(-50) * a * a) if rnd >= f32(0.6) else f32(0)
            h = h + f32(1.9) * rim - f32(2.7) * bowl + f32(0.22) + peak
    for ix, iz, age, strength in impacts:
        ix, iz, age, strength = f32(ix), f32(iz), f32(age), f32(strength)
        if not (strength > 0 and age >= 0):
            continue
        dx, dz = x - ix, z - iz
        ring = (np.sqrt(dx * dx + dz * dz) - f32(3.8)) * f32(1.2)
        h = h + strength * f32(0.65) * np.exp(-ring * ring)
    ridge = np.power(f32(1) - np.abs(np.sin(f32(0.061) * x + f32(1.5) * np.sin(f32(0.04) * z))), f32(12))
    h = h + w * ridge * (k * min(bass, f32(1.5)) + f32(1.5))
    return f32(h + f32(0.65))


def jump_window(d):
    d = f32(d)
    u = d / f32(480)
    s = int(np.floor(u))
    with np.errstate(over="ignore"):
        x = u32(s & 0xFFFFFFFF) * u32(747796405) + u32(2891336453)
        x = (u32(x >> ((x >> u32(28)) + u32(4))) ^ x) * u32(277803737)
    x = u32(x)
    r = f32(int((x >> u32(22)) ^ (x & u32(0xFFFF)))) / f32(65535)
    w = (u - f32(s) - (f32(0.4) + f32(0.24) * r)) / f32(0.28)
    strength = f32(0.55) + f32(0.45) * r if r > f32(0.38) else f32(0)
    return f32(w), f32(strength), f32(r)


def mountain_height(d):
    d = f32(d)
    w, strength, _ = jump_window(d)
    bump = f32(9) * (w + f32(0.06))
    return f32(f32(2200) - f32(0.28) * d + f32(5) * np.sin(f32(0.006) * d) + f32(1.8) * np.sin(f32(0.022) * d)
               + f32(4) * strength * np.exp(-bump * bump))


IMPACTS = [(12.0, 40.0, 0.5, 0.9), (-20.0, 75.0, -0.3, 1.0), (5.0, -33.0, 2.0, 0.6)]

LUNAR_POINTS = [
    (0.0, 0.0, 0.0, 0.0, 0.0),
    (12.5, 7.25, 0.0, 0.0, 0.0),
    (-47.3, -12.9, 0.0, 0.0, 0.0),
    (-0.01, -29.99, 0.0, 0.0, 0.0),
    (-913.6, 402.2, 0.0, 0.0, 0.0),
    (15.8, 42.0, 0.0, 0.0, 0.0),
    (15.8, 40.0, 0.0, 0.0, 0.0),
    (-16.2, 75.0, 0.0, 0.0, 0.0),
    (0.0, 0.0, 1.0, 1.0, 1.0),
    (15.8, 42.0, 0.7, 1.2, 1.1),
    (3.1, 1200.5, 1.0, 1.9, 1.8),
    (-25.0, -5000.0, 0.5, 0.45, 0.3),
    (250.75, 8731.25, 0.3, 1.0, 0.9),
]

MOUNTAIN_DISTANCES = [0.0, 100.0, 250.0, 479.9, 480.0, 700.0, 769.3, 800.0, 1000.0, 2345.5, 6800.0, 12000.25, -30.0, -500.0]

if __name__ == "__main__":
    print("// x, z, ridge weight, ridge strength, bass, height (impacts of the fixture)")
    for x, z, w, k, bass in LUNAR_POINTS:
        print(f"    {{{x}f, {z}f, {w}f, {k}f, {bass}f, {lunar_height(x, z, w, k, IMPACTS, bass):.9g}f}},")
    print("// distance, window position, strength, mountain height")
    for d in MOUNTAIN_DISTANCES:
        w, strength, r = jump_window(d)
        print(f"    {{{d}f, {w:.9g}f, {strength:.9g}f, {mountain_height(d):.9g}f}},  // r = {r:.6f}")
