#!/usr/bin/env python3
"""Reference values for the retained filaments and the point-world anchors.

Written from the motion rules alone, in numpy float32, so the C++ tests compare
against an independent computation. Run by hand (python3 motion_reference.py);
the suite only holds the numbers it printed.

sin and cos are taken in double and rounded once to float32, as the C++ does.
"""
import math
import numpy as np

F = np.float32


def fsin(x):
    return F(math.sin(float(F(x))))


def fcos(x):
    return F(math.cos(float(F(x))))


def h(n):
    v = fsin(F(n) * F(127.1) + F(31.7)) * F(43758.54)
    return F(v - F(math.floor(v)))


# ---- electric filaments -------------------------------------------------------

def rest_shape():
    pi = F(3.1415926)
    rest = []
    for i in range(9):
        height = h(F(i)) * F(5) + F(7)
        for j in range(5):
            radius = h(F(9 * i + j)) * F(3) + F(3)
            phi = F(2) * pi * F(j) / F(5) + F(i)
            for k in range(5):
                u = F(k) / F(4)
                spread = radius * F(math.pow(float(u), 1.8))
                rest.append(np.array([
                    F(0.3) * u * fsin(F(14) * u + F(i)) + fcos(phi) * spread,
                    height * u,
                    F(0.3) * u * fsin(F(11) * u) + fsin(phi) * spread], dtype=F))
    return rest


class Filaments:
    def __init__(self):
        self.rest = rest_shape()
        self.pos = [p.copy() for p in self.rest]
        self.prev = [p.copy() for p in self.rest]
        self.last_accent = F(0)
        self.disp = [np.zeros(4, dtype=F) for _ in range(225)]

    def step(self, dt, b, band_y, accent, e):
        dt, b, band_y, accent, e = F(dt), F(b), F(band_y), F(accent), F(e)
        a = min(max(dt, F(0)), F(1) / F(15))
        n = max(int(math.ceil(float(a / F(0.008)))), 1)
        s = a / F(n)
        rise = max(accent - self.last_accent, F(0))
        self.last_accent = accent
        q = F(math.exp(float(F(-2.4) * s)))
        w0 = F(0.18) + F(0.65) * band_y
        for _ in range(n):
            for j in range(45):
                theta = F(1.71) * F(j)
                wind = np.array([F(0.65) * w0 * fsin(F(0.27) * b + theta),
                                 F(0.12) * w0 * fcos(F(0.18) * b + theta),
                                 F(0.55) * w0 * fcos(F(0.21) * b + theta)], dtype=F)
                kick = np.array([fcos(theta), F(0), fsin(theta)], dtype=F)
                root = 5 * j
                for k in range(1, 5):
                    i = root + k
                    g = F(k) / F(4)
                    p = self.pos[i].copy()
                    new = p + (p - self.prev[i]) * q + (wind * (e * g) + (self.rest[i] - p) * F(18)) * (s * s) \
                        + kick * (rise * g * s * F(0.32) * e / F(n))
                    self.prev[i] = p
                    self.pos[i] = new.astype(F)
                for _ in range(5):
                    self.pos[root] = self.rest[root].copy()
                    for k in range(4):
                        pa, pb = self.pos[root + k], self.pos[root + k + 1]
                        d = pb - pa
                        L = max(F(np.sqrt(np.dot(d, d))), F(0.0001))
                        r = self.rest[root + k + 1] - self.rest[root + k]
                        L0 = F(np.sqrt(np.dot(r, r)))
                        if k == 0:
                            self.pos[root + 1] = (pb - d * ((L - L0) / L)).astype(F)
                        else:
                            half = d * ((L - L0) / (F(2) * L))
                            self.pos[root + k] = (pa + half).astype(F)
                            self.pos[root + k + 1] = (pb - half).astype(F)
        for i in range(225):
            tip = i - i % 5 + 4
            off = self.pos[i] - self.rest[i]
            self.disp[i] = np.array([off[0], off[1], off[2], self.rest[tip][1]], dtype=F)


# ---- point-world anchors ------------------------------------------------------

def aizawa_anchors(count):
    x, y, z = F(0.1), F(0), F(0)

    def step(x, y, z):
        dx = (z - F(0.7)) * x - F(3.5) * y
        dy = F(3.5) * x + (z - F(0.7)) * y
        dz = F(0.6) + F(0.95) * z - z * z * z / F(3) - (x * x + y * y) * (F(1) + F(0.25) * z) + F(0.1) * z * x * x * x
        return x + F(0.01) * dx, y + F(0.01) * dy, z + F(0.01) * dz

    for _ in range(400):
        x, y, z = step(x, y, z)
    out = []
    for i in range(count):
        x, y, z = step(x, y, z)
        x, y, z = step(x, y, z)
        h1, h2, h3 = h(F(3 * i + 1)), h(F(7 * i + 19)), h(F(13 * i + 23))
        out.append(((h1 - F(0.5)) * F(70), F(0), F(140) * h2 - F(40), F(6) * x, F(6) * (z - F(0.7)), F(6) * y,
                    h1, h2, h3, F(i) / F(count)))
    return out


def show(name, values):
    print(name + " = {" + ", ".join("%.9gf" % float(v) for v in values) + "};")


if __name__ == "__main__":
    f = Filaments()
    for i in (0, 4, 112, 224):
        show("rest%d" % i, f.rest[i])
    f.step(1.0 / 60.0, 0.3, 0.5, 0.8, 1.2)
    f.step(1.0 / 60.0, 0.32, 0.5, 0.8, 1.2)
    f.step(0.05, 0.4, 0.2, 0.1, 1.2)
    for i in (4, 112, 224):
        show("displacement%d" % i, f.disp[i])
    anchors = aizawa_anchors(8192)
    for i in (0, 1, 8191):
        show("anchor%d" % i, anchors[i])
