#!/usr/bin/python3
"""Reference instances of the journey layouts of all fourteen journeys.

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
             fish=dict(position=[F(1), F(2), F(3)], velocity=[F(0.3), F(0.2), F(1.1)], bank=F(0.1), stroke=F(2.5)),
             whale=dict(position=[F(-5), F(2), F(22)], velocity=[F(1), F(0.3), F(-0.2)], bank=F(0.2), stroke=F(1.3)),
             focus_age=F(0.1), focus_strength=F(0.8), amplitude=F(0.9), aspect=F(1.7),
             botanical={3: [F(0.05), F(-0.04)], 5: [F(-0.03), F(0.06)]},
             accents=[[F(0.5), F(0.9), F(0.0)], [F(0.9), F(1.1), F(2.0)]])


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


def fexp(x):
    return F(math.exp(float(F(x))))


def fatan2(y, x):
    return F(math.atan2(float(F(y)), float(F(x))))


def clamp(v, lo, hi):
    return F(min(max(F(v), F(lo)), F(hi)))


def axis_rot(*turns):
    q = np.array([0, 0, 0, 1], dtype=F)
    for axis, a in turns:
        q = qmul(q, quat(axis, a))
    return q


def focus_pulse():
    a = S['focus_age']
    if not (a >= 0 and a < F(0.44)):
        return F(0)
    return fexp(F(-5.2) * a) * max(S['focus_strength'], F(0))


def bump(z):
    d = F(0.18) * (z - F(7) - F(22) * S['focus_age'])
    return fexp(-(d * d)) * focus_pulse()


def botanical(i):
    return S['botanical'].get(i, [F(0), F(0)])


def butterfly(i):
    T = S['time']
    fi = F(i)
    z = wrap(F(1.4) * fi - F(0.35) * d, 44.8) - F(5)
    w = F(0.4) * T - F(0.16) * z
    b = bump(z)
    h1, h2 = h(fi), h(fi + F(6))
    x = (F(2) * s2 + F(1.5)) * fsin(w) + F(2) * (h1 - F(0.5))
    y = fcos(F(0.7) * w) + F(2) + F(2) * (h2 - F(0.5)) + F(0.18) * b
    q = axis_rot(((0, 1, 0), F(0.6) * fsin(w)), ((0, 0, 1), F(0.25) * fsin(F(0.7) * T + fi) + F(0.34) * b))
    return place((x, y, z), q, F(0.65) + F(0.7) * h1, (1, 1, 1, 1), (7, F(0.173) * fi, 1, 0))


def flying_book(i):
    T = S['time']
    fi = F(i)
    dx, dy = botanical(i)
    z = wrap(F(1.5) * fi - F(0.4) * d, 54) - F(5)
    b = bump(z)
    x = side(i, F(0.5) * s2 + F(1.8)) + F(0.35) * fsin(F(0.3) * T + fi)
    y = F(0.9) * F(i % 3) + F(1.5) + F(0.22) * b
    q = axis_rot(((0, 1, 0), F(0.18) * T + fi),
                 ((1, 0, 0), F(0.16) * S['amplitude'] * fsin(F(1.7) * fi + F(0.27) * T) + F(1.8) * dy),
                 ((0, 0, 1), F(2.4) * dx + F(0.32) * b))
    return place((x, y, z), q, 0.55, (1, 1, 1, 1), (9, fi, 1, 0))


def page(i):
    T = S['time']
    fi = F(i)
    dx, dy = botanical(i)
    z = wrap(F(1.8) * fi - F(0.7) * d, F(28) * F(1.8)) - F(5)
    x = (F(3) * s2 + F(1)) * fsin(F(2.4) * fi + F(0.25) * T)
    y = fsin(F(0.4) * T + fi) + F(2.8) + F(1.8) * s2 + dy
    q = axis_rot(((0, 1, 0), F(0.1) * T + fi), ((1, 0, 0), F(0.22) * S['amplitude'] * fsin(F(0.37) * T + fi)),
                 ((0, 0, 1), F(1.4) * dx))
    return place((x, y, z), q, 0.65, (1, 1, 1, 1), (2, fi, 1, 0))


def plaza_c(z):
    c = ffmod(d + z + F(480), 240)
    return c >= 100 and c <= 140


def street_lamp(n):
    z = wrap(F(7) * F(n // 2) - d, 168) - F(5)
    return place((side(n, 14.5 if plaza_c(z) else 4.5), 3, z), rot((F(90) if n % 2 else F(-90)) * DEG), 6,
                 (1, 1, 1, 1), (3, n, 1, 0))


def street_fronts(windows):
    out = []
    for n in range(68 if windows else 0, 204 if windows else 68):
        L, c = n // 68, n % 68
        hh, row = c % 2, c // 2
        z = wrap(F(5) * F(row) - d, 170) - F(5)
        f = int(math.floor(float(F((d + z) / F(20)))))
        if L == 2 and math.fmod(f + hh, 4) == 1:
            continue
        a = F(16) if plaza_c(z) else F(6)
        k = int(math.fmod(f + 3 * hh, 3))
        color = (0.7, 0.79, 0.91, 1) if k == 0 else (1.0, 0.79, 0.65, 1) if k == 1 else (0.73, 0.91, 0.89, 1)
        out.append(place((-a if hh == 0 else a, F(2.5) + F(5) * F(L), z), rot((F(90) if hh == 0 else F(-90)) * DEG),
                         5, color, (0, F(L) + F(5) * F(f) + F(hh), 1, 0)))
    return out


def lighthouse():
    return place((0, 7.8, 28), np.array([0, 0.18738, 0, 0.98229], dtype=F), 18, (1, 1, 1, 1), (6, 0, 1, 0))


def storm_rock(j):
    a = F(2) * PI * F(j) / F(20)
    return place((F(8) * fsin(a), -0.65, F(28) + F(8) * fcos(a)), rot(a), (7, 5, 7), (1, 1, 1, 1), (0, j, 1, 0))


def silk_tree(j):
    z = wrap(F(6) * F(j // 2) - d, 72) - F(5)
    sw = F(0.5) + F(0.5) * fsin(F(0.025) * (d + z))
    sw2 = sw * sw
    return place((side(j, F(5.5) + F(3) * sw2 * sw2), 6, z), rot(F(6.28) * h(j)), 15, (1, 1, 1, 1), (8, j, 1, 0))


def fern(n):
    z = wrap(F(4) * F(n // 2) - d, 48) - F(5)
    return place((side(n, 3.2), 0.35, z), rot(F(6) * h(n)), 3, (1, 1, 1, 1), (8, n, 1, 0))


def chandelier(n):
    return place((0, 6.8, wrap(F(8) * F(n) - d, 80) - F(5)), rot(), 2.6, (1, 1, 1, 1), (3, n, 1, 0))


def shelf_books(variant):
    out = []
    for n in range(2112):
        fn = F(n)
        if not (h(fn + F(901)) > F(0.12)) or int(F(4) * h(fn + F(71))) != variant:
            continue
        u, g = n // 176, n % 22
        f = wrap(F(5) * F(u) - d, 60) - F(5)
        e = F(1) if (n // 88) % 2 == 1 else F(-1)
        out.append(place((e * (F(3.93) if u % 6 < 4 else F(6.23)), F(0.64) + F(1.12) * F((n % 88) // 22),
                          f - F(1.63) + F(0.155) * F(g)), rot((e * F(90) + F(180)) * DEG),
                         (0.9, F(0.72) + F(0.27) * h(fn), F(0.55) + F(0.28) * h(fn + F(13))),
                         (F(0.25) + F(0.75) * h(fn), F(0.25) + F(0.75) * h(fn + F(4)), F(0.25) + F(0.75) * h(fn + F(7)), 1),
                         (12, F(2) * F(n // 88) + F(0.15) * F(g), 1, 0)))
    return out


def shelf(a):
    pair = a // 2
    z = wrap(F(5) * F(pair) - d, 60) - F(5)
    return place((side(a, 4.5 if pair % 6 < 4 else 6.8), 2.8, z), rot((F(90) if a % 2 else F(-90)) * DEG), 6,
                 (1, 1, 1, 1), (0, 0, 1, 0))


def moon_rock(a):
    if a < 16:
        dd = h(a)
        z = wrap(F(13) * F(a // 2) - d, 104) - F(5)
        return place((side(a, F(12) + F(5) * dd), -8, z), rot(F(6.28) * dd), (12, F(7) + F(4) * h(F(a) + F(2)), 14),
                     (0.25, 0.45, 0.5, 1), (0, a, 1, 0))
    b = a - 16
    q, r = b // 3, b % 3
    c = q % 2 == 1
    xy = [((19, -1), (-33, -1)), ((37, -1), (-15, -1)), ((28, 10), (-24, 10))][r][0 if c else 1]
    z = wrap(F(38) * F(q) - d, 114) - F(5) + F(42)
    return place((xy[0], xy[1], z), rot(F(0.25) * h(F(q) + F(91))), (25, 5, 12) if r == 2 else (8, 19, 11),
                 (0.24, 0.42, 0.48, 1), (0, b, 1, 0))


def heading(sw, bank):
    vx, vy, vz = sw['velocity']
    yaw = fatan2(vx, vz)
    pitch = -fatan2(vy, max(F(0.001), F(math.sqrt(float(vx * vx + vz * vz)))))
    return rot(yaw, pitch, bank)


def whale(n):
    if n == 0:
        w = S['whale']
        return place(w['position'], heading(w, F(0.75) * w['bank']), 10, (1, 1, 1, 1), (10, w['stroke'], 1, 0))
    n -= 1
    c = F(2.1) * F(n)
    w = F(0.035) * S['time'] + c
    return place(((F(22) + F(9) * F(n)) * fsin(w), F(4) + F(5) * fsin(F(0.7) * w), F(65) + F(28) * F(n) + F(12) * fcos(w)),
                 rot(F(0.35) * fsin(w + F(1.57)), F(0.06) * fcos(F(0.7) * w)), F(n) + F(6), (0.45, 0.65, 0.8, 1),
                 (10, c, 1, 0))


def moon_fish():
    f = S['fish']
    return place(f['position'], heading(f, f['bank']), 0.45, (1, 1, 1, 1), (1, f['stroke'], 1, 0))


def strand(i):
    return place((0, 0, wrap(F(32) * F(i) - d, 128) - F(8)), rot(), 1, (1, 1, 1, 1), (27, 0, 1, 0))


def mushroom(kind, v):
    i = F(kind + 4 * v)
    z = wrap(F(1.55) * F(v) - d, 124) - F(8) + F(1.4) * h(i + F(51))
    if v % 10 == 0:
        g, sc = F(8) + F(10) * h(i + F(8)), F(6) + F(3) * h(i + F(29))
    elif v % 3 == 0:
        g, sc = F(2) + F(3.2) * h(i + F(8)), F(0.22) + F(0.65) * h(i + F(29))
    else:
        g = F(3.5) + F(14) * F(math.pow(float(h(i + F(8))), 1.4))
        sc = F(1.1) + F(2.5) * h(i + F(29))
    x = F(0.6) * fsin(F(0.035) * (d + z)) + (g if h(i + F(72)) > F(0.5) else -g)
    return place((x, -0.08, z), rot(F(6.28) * h(i)), sc, (1, 1, 1, 1), (22, i, 1, 0))


def mycelium_rock(i):
    z = wrap(F(18) * F(i // 2) - d, 108) - F(8)
    return place((side(i, 8), -0.5, z), rot(F(6.28) * h(F(i) + F(5))), (1.8, 0.7, 2), (1, 1, 1, 1), (0, 0, 1, 0))


def armillary():
    a = F(6.28) * S['progress']
    return place((F(1.2) * fsin(a), 0, F(16) + F(2) * fcos(a)), rot(F(0.22) * fsin(a) - F(0.24)), 11, (1, 1, 1, 1),
                 (23, 0, 1, 0))


def clock_arch(k):
    if k < 6:
        return place((0, 0, F(28) + F(13) * F(k)), rot(F(90) * DEG), 24, (1, 1, 1, 1), (0, 0, 1, 0))
    a = k - 6
    return place((side(a, 14), 0, F(10) + F(13) * F(a // 2)), rot(F(180) * DEG if a % 2 else F(0)), 20, (1, 1, 1, 1),
                 (0, 0, 1, 0))


def clock_pillar(i):
    return place((side(i, 10), 0, F(4) + F(13) * F(i // 2)), rot(), (3.8, 13, 3.8), (1, 1, 1, 1), (0, 0, 1, 0))


def dune_tiles():
    a = max(S['aspect'], F(0.1))
    out = []
    for far in (False, True):
        for r in range(4):
            z = F(128) * F(r) + F(180) if far else F(48) * F(r) - F(12)
            wd, dp = (F(256), F(128)) if far else (F(64), F(48))
            n = int(math.ceil(float((a * (z + dp) / F(1.25) + wd) / wd - F(0.5))))
            for j in range(-n, n + 1):
                out.append(place((wd * F(j), 0, z), rot(), (wd, 1, dp), (1, 1, 1, 1), (26, 1 if far else 0, 1, 0)))
    return out


def dune_rock(i):
    z = wrap(F(17) * F(i // 2) - d, 187) - F(8)
    return place((side(i, F(12) + F(22) * h(i)), -1.6, z), rot(F(6.28) * h(i)), (F(8) + F(6) * h(F(i) + F(3)), 5, 9),
                 (1, 1, 1, 1), (0, 0, 1, 0))


def atrium_arches():
    out = []
    for i in range(12):
        if i % 4 == 2:
            continue
        out.append(place((0, 0, wrap(F(11) * F(i) - d, 132) - F(8)), rot(F(90) * DEG), 23 if i % 4 == 3 else 14,
                         (1, 1, 1, 1), (0, 0, 1, 0)))
    for a in range(24):
        pair = a // 2
        z = wrap(F(11) * F(pair) - d, 132) - F(8) + F(5.5)
        out.append(place((side(a, 4 if pair % 4 == 2 else 8), 0, z), rot(F(180) * DEG if a % 2 else F(0)), 14,
                         (1, 1, 1, 1), (0, 0, 1, 0)))
    return out


def atrium_pillar(i):
    return place((side(i, 6), 0, wrap(F(11) * F(i // 2) - d, 132) - F(8)), rot(), (2.4, 9, 2.4), (1, 1, 1, 1),
                 (0, 0, 1, 0))


def ringing(delay, freq, damping, gain):
    total = F(0)
    for age, strength, kind in S['accents']:
        t = F(age - F(delay))
        if t < 0:
            continue
        st = F(0.32) * strength if kind >= F(1.5) else strength
        total = F(total + st * fsin(F(freq) * t) * fexp(-F(damping) * t) * F(gain))
    return clamp(total, -0.48, 0.48)


def bell(model, i):
    fi = F(i)
    if i < 9:
        z = wrap(F(11) * fi - d, 99) - F(8)
        x0, y0 = F(2.3) * fsin(F(2.4) * fi), F(5.2)
    else:
        z = wrap(F(16.5) * F(i - 9) - d, 99) - F(8) + F(5.5)
        x0, y0 = side(i, 10), F(4.2)
    if model == 'bell-suspension':
        return place((x0, y0 + F(1.8), z), rot(), (1, 5.8, 1), (1, 1, 1, 1), (0, 0, 1, 0))
    q = F(0.31) * F(i % 3)
    hh = ringing(F(0.065) * fi, q + F(5.8), 0.85, 0.26)
    C = clamp(hh * S['amplitude'], -0.65, 0.65) + F(0.008) * fsin(F(0.7) * S['time'] + fi) * S['bands'][1]
    w = F(0)
    if model == 'bell-clapper':
        w = clamp(ringing(F(0.065) * fi + F(0.035), q + F(9.8), 1.45, -0.36) * S['amplitude'], -0.18, 0.18)
    k = 25 if model == 'bell-clapper' else 24 if model == 'bronze-bell' else 0
    return place((x0 + F(1.8) * fsin(C), y0 + F(1.8) * (F(1) - fcos(C)), z), rot(0, 0, C), 2, (1, 1, 1, 1), (k, fi, 1, w))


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
        (5, 'street-lamp', 9, street_lamp(9)),
        (5, 'facade', 3, street_fronts(False)[3]),
        (5, 'facade-window', 101, street_fronts(True)[101]),
        (6, 'lighthouse-qualified', 0, lighthouse()),
        (6, 'rock', 13, storm_rock(13)),
        (7, 'tree', 5, silk_tree(5)),
        (7, 'butterfly', 3, butterfly(3)),
        (7, 'fern', 6, fern(6)),
        (8, 'chandelier', 4, chandelier(4)),
        (8, 'book-shelf', 17, shelf_books(0)[17]),
        (8, 'book-variant-5', 40, shelf_books(1)[40]),
        (8, 'book-variant-10', 0, shelf_books(2)[0]),
        (8, 'book-variant-15', 200, shelf_books(3)[200]),
        (8, 'shelf', 15, shelf(15)),
        (8, 'book', 5, flying_book(5)),
        (8, 'page', 3, page(3)),
        (9, 'rock', 7, moon_rock(7)),
        (9, 'rock', 20, moon_rock(20)),
        (9, 'whale', 0, whale(0)),
        (9, 'whale', 2, whale(2)),
        (9, 'fish', 0, moon_fish()),
        (10, 'mycelium-strands', 2, strand(2)),
        (10, 'mushroom-04', 10, mushroom(0, 10)),
        (10, 'mushroom-01', 9, mushroom(1, 9)),
        (10, 'mushroom-08', 7, mushroom(2, 7)),
        (10, 'mushroom-02', 33, mushroom(3, 33)),
        (10, 'rock', 5, mycelium_rock(5)),
        (11, 'armillary', 0, armillary()),
        (11, 'atrium-arch', 9, clock_arch(9)),
        (11, 'atrium-pillar', 7, clock_pillar(7)),
        (12, 'dune-grid', 3, dune_tiles()[3]),
        (12, 'dune-grid', 40, dune_tiles()[40]),
        (12, 'rock', 11, dune_rock(11)),
        (13, 'atrium-arch', 14, atrium_arches()[14]),
        (13, 'atrium-pillar', 9, atrium_pillar(9)),
        (13, 'bronze-bell', 1, bell('bronze-bell', 1)),
        (13, 'bell-clapper', 4, bell('bell-clapper', 4)),
        (13, 'bell-handle', 11, bell('bell-handle', 11)),
        (13, 'bell-suspension', 12, bell('bell-suspension', 12)),
    ]
    for style, model, index, values in rows:
        print('{%d, "%s", %d, {%s}},' % (style, model, index, ', '.join(repr(float(F(v))) + 'f' for v in values)))


if __name__ == '__main__':
    main()
