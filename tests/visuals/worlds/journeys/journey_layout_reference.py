#!/usr/bin/python3
"""Reference instances of the journey layouts of journeys 0 to 4.

Written from the layout rules alone, in numpy float32, so the C++ test compares
against an independent computation. Run by hand (python3 journey_layout_reference.py);
the suite only holds the numbers it prints: one whole instance per model
(16 transform floats, colour, animation) for the state in STATE below, which
JourneyInstanceLayoutTests.cpp builds too.

sin, cos, atan2 and fmod are taken in double on float32 arguments and rounded
once to float32, as the C++ library does.
"""
import math
import numpy as np

F = np.float32
PI = F(3.14159265)


def fsin(x):
    return F(math.sin(float(F(x))))


def fcos(x):
    return F(math.cos(float(F(x))))


def ffmod(a, b):
    return F(math.fmod(float(F(a)), float(F(b))))


STATE = dict(seed=F(0.37), distance=F(300.0), time=F(12.3), ambient=F(20.0),
             bands=[F(0.4), F(0.3), F(0.2), F(0.5)], progress=F(0.3),
             lantern5=[F(0.1), F(0.2), F(-0.3), F(0.05)],
             fish=dict(position=[F(1), F(2), F(3)], velocity=[F(0.3), F(0.2), F(1.1)], bank=F(0.1), stroke=F(2.5)))


def h(n):
    v = F(43758.547) * fsin(F(127.1) * F(n) + F(43) * STATE['seed'])
    return F(v - F(math.floor(v)))


def wrap(v, p):
    r = ffmod(v, p)
    return F(r + F(p)) if r < 0 else r


def side(i, a):
    return F(a) if i % 2 == 1 else F(-a)


def quat(axis, a):
    s = fsin(F(0.5) * F(a))
    return np.array([F(axis[0]) * s, F(axis[1]) * s, F(axis[2]) * s, fcos(F(0.5) * F(a))], dtype=F)


def qmul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return np.array([aw * bx + ax * bw + ay * bz - az * by,
                     aw * by - ax * bz + ay * bw + az * bx,
                     aw * bz + ax * by - ay * bx + az * bw,
                     aw * bw - ax * bx - ay * by - az * bz], dtype=F)


def rot(yaw=0.0, pitch=0.0, roll=0.0):
    return qmul(qmul(quat((0, 1, 0), yaw), quat((1, 0, 0), pitch)), quat((0, 0, 1), roll))


def place(p, q, scale, color, anim):
    if not isinstance(scale, (list, tuple)):
        scale = (scale, scale, scale)
    sx, sy, sz = (F(v) for v in scale)
    x, y, z, w = q
    one, two = F(1), F(2)
    cols = [[(one - two * (y * y + z * z)) * sx, two * (x * y + z * w) * sx, two * (x * z - y * w) * sx, 0],
            [two * (x * y - z * w) * sy, (one - two * (x * x + z * z)) * sy, two * (y * z + x * w) * sy, 0],
            [two * (x * z + y * w) * sz, two * (y * z - x * w) * sz, (one - two * (x * x + y * y)) * sz, 0],
            [F(p[0]), F(p[1]), F(p[2]), 1]]
    return [F(v) for c in cols for v in c] + [F(v) for v in color] + [F(v) for v in anim]


S = STATE
d = S['distance']
DEG = PI / F(180)
wave = fsin(PI * S['progress'])
s2 = F(wave * wave)


def glacier_side(v):
    z = F(wrap(F(5) * F(v // 2) - d, 100) - F(5))
    b = F(3.8) + F(2.2) * (F(0.5) + F(0.5) * fsin(F(0.025) * (d + z)))
    return place((side(v, b + F(3) * h(v)), 1, z), rot(F(6.28) * h(v)), (7, F(24) + F(12) * h(F(v) + F(2)), 9),
                 (0.5, 1.2, 1.7, 1), (4, v, 1, 0))


def bird(i):
    P = F(54)
    Y = wrap(S['ambient'], P)
    c = int(S['ambient'] / P)
    u = F(-1) if c % 2 else F(1)
    f = (Y - F(12) - F(1.7) * F(i)) / F(22)
    return place((u * (F(130) * f - F(65)), F(15) + F(1.1) * F(i) + F(1.6) * fsin(PI * f), F(70) + F(7) * F(i)),
                 rot(u * F(90) * DEG, F(-0.025) * fcos(PI * f), F(0.045) * fsin(F(2) * PI * f)), 0.85,
                 (0.16, 0.18, 0.2, 1), (14, F(1.73) * F(i), 1, S['ambient']))


def coral(j, staghorn):
    e = F(0) if staghorn else F(1)
    if j < 24:
        h1 = F(2.4) + F(3.5) * h(F(j) + F(7))
        h2 = F(2.2) + F(2) * h(F(j) + F(21))
        z = wrap(F(4.5) * F(j // 2) - d, 54) - F(5)
    else:
        h1 = F(12) + F(22) * h(F(j) + F(7))
        h2 = F(4) + F(5) * h(F(j) + F(21))
        z = wrap(F(9) * F((j - 24) // 2) - d, 108) - F(5) + F(32)
    color = (0.62, 0.29, 0.21, 1) if staghorn else (0.65, 0.34, 0.12, 1)
    return place((side(j, h1), F(-0.3) + F(0.26) * h2, z + F(2) * e), rot(F(6.28) * h(j)), h2, color, (5, j, 1, 0))


def fish():
    f = S['fish']
    vx, vy, vz = f['velocity']
    yaw = F(math.atan2(float(vx), float(vz)))
    pitch = -F(math.atan2(float(vy), float(max(F(0.001), F(math.sqrt(float(vx * vx + vz * vz)))))))
    return place(f['position'], rot(yaw, pitch, f['bank']), 1.35, (0.8, 1.0, 1.1, 1), (1, f['stroke'], 1, 0))


def reef_rock(j):
    z = wrap(F(4) * F(j // 2) - d, 56) - F(5)
    return place((side(j, F(3) + F(5) * h(j)), -0.5, z), rot(F(6) * h(j)), (6, F(2) + F(3) * h(j), 6),
                 (0.7, 1.1, 0.9, 1), (0, j, 1, 0))


def ribbon(j):
    a = PI * F(j) / F(3)
    r = F(4.3) + F(1.3) * s2 + F(0.6) * S['bands'][0]
    color = (0.9, 0.27, 0.42, 1) if j % 2 == 0 else (0.85, 0.6, 0.24, 1)
    return place((r * fcos(a), F(2.2) + r * fsin(a), 30), rot(0, 0, a + PI / F(2)), (F(3.5) + s2, 2.3, 78), color,
                 (2, j, 1, 0))


def station(z):
    return wrap(d + z + F(320), 320)


M = F(32) + F(12) * fsin(F(0.12) * S['time']) + F(2) * S['bands'][3]


def express_trees():
    out = []
    for n in range(32):
        z = wrap(F(12) * F(n // 2) - d, 192) - F(5)
        if station(z) > 24:
            out.append(place((side(n, 16), 6, z), rot(F(6) * h(n)), 15, (1, 1, 1, 1), (8, n, 1, 0)))
    return out


def express_facades():
    out = []
    for n in range(64):
        z = wrap(F(6) * F(n // 2) - d, 192) - F(5)
        if station(z) < 24:
            out.append(place((side(n, 8), 4, z), rot((F(-90) if n % 2 else F(90)) * DEG), (6, 8, 7),
                             (0.65, 0.75, 1, 1), (0, n, 1, 0)))
    return out


def express_lamps():
    out = []
    for j in range(24):
        z = wrap(F(8) * F(j) - d, 192) - F(5)
        if station(z) < 24:
            out.append(place((0, 7.2, z), rot(), 2.2, (1, 1, 1, 1), (3, j, 1, 0)))
    return out


def track(a):
    z = wrap(F(3.2) * F(a % 28) - d, 89.6) - F(5)
    return place((F(a // 28 - 1) * F(4.1), 0.07, z), rot(), (11, 4, 3.2), (1, 1, 1, 1), (0, 0, 1, 0))


def coach(j):
    at = S['ambient']
    return place((4.6, F(2.087) + F(0.018) * fsin(F(1.8) * at + F(1.2) * F(j)), M - F(36.35) - F(24.55) * F(j)),
                 rot(0, 0, F(0.002) * fsin(F(1.4) * at + F(0.9) * F(j))), 24.15, (1, 1, 1, 1), (13, j, 1, 0))


def river_tree(j):
    z = wrap(F(7) * F(j // 2) - d, 70) - F(5)
    return place((side(j, 10), 6.5, z), rot(F(6.28) * h(j)), 16, (1, 1, 1, 1), (8, j, 1, 0))


def lantern(j, e):
    z0 = wrap(F(2.55) * F(j) - F(0.5) * d, 61.2) - F(5)
    return place(((F(2) + F(3) * s2) * fsin(F(2.4) * F(j)) + e[0], F(0.6) + e[1], z0 + e[2]),
                 rot(F(0.3) * fsin(F(0.2) * S['time'] + F(j)), 0, e[3]), 1.1, (1.5, 1, 0.6, 1), (3, j, 1, 0))


def river_rock(j):
    z = wrap(F(6) * F(j // 2) - d, 60) - F(5)
    return place((side(j, 8), -0.2, z), rot(F(6) * h(j)), (7, 3, 8), (1, 1, 1, 1), (0, 0, 1, 0))


def main():
    rows = [
        (0, 'rock', 7, glacier_side(7)),
        (4, 'river-bird', 1, bird(1)),
        (1, 'coral-staghorn', 5, coral(5, True)),
        (1, 'coral-table', 30, coral(30, False)),
        (1, 'fish', 0, fish()),
        (1, 'rock', 9, reef_rock(9)),
        (2, 'cloth', 1, ribbon(1)),
        (3, 'tree', 2, express_trees()[2]),
        (3, 'facade', 1, express_facades()[1]),
        (3, 'rail-lamp', 0, express_lamps()[0]),
        (3, 'track', 40, track(40)),
        (3, 'express-lead', 0, place((4.6, 2.8, M - F(12)), rot(), 24, (1, 1, 1, 1), (13, 0, 1, 0))),
        (3, 'express-coach', 2, coach(2)),
        (4, 'tree', 3, river_tree(3)),
        (4, 'lantern', 5, lantern(5, S['lantern5'])),
        (4, 'rock', 4, river_rock(4)),
    ]
    for style, model, index, values in rows:
        print('{%d, "%s", %d, {%s}},' % (style, model, index, ', '.join(repr(float(F(v))) + 'f' for v in values)))


if __name__ == '__main__':
    main()
