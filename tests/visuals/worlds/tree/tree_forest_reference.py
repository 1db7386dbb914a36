#!/usr/bin/env python3
"""Grows the forest of one seed and tier independently of the C++ generator:
64-bit integers for the random stream, every geometric operation rounded to
32-bit float. Prints the first branches and a digest that the generator tests
hold as constants. Run: tree_forest_reference.py [seed] [tier 0-3]"""
import math
import struct
import sys

M64 = (1 << 64) - 1


def f(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


class Stream:
    def __init__(self, seed):
        self.state = (seed ^ 0x54524545574F524C) & M64

    def u(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & M64
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M64
        z = z ^ (z >> 31)
        return f((z & 0xFFFFFF) / 16777216.0)

    def s(self):
        return f(f(2.0 * self.u()) - 1.0)


def mul(a, b): return f(a * b)
def add(a, b): return f(a + b)
def sub(a, b): return f(a - b)
def div(a, b): return f(a / b)
def fsin(a): return f(math.sin(a))
def fcos(a): return f(math.cos(a))
def fsqrt(a): return f(math.sqrt(a))
def fpow(a, b): return f(math.pow(a, b))


def v_add(a, b): return tuple(add(x, y) for x, y in zip(a, b))
def v_sub(a, b): return tuple(sub(x, y) for x, y in zip(a, b))
def v_scale(a, s): return tuple(mul(x, s) for x in a)


def normalized_or(v, fallback):
    dot = add(add(mul(v[0], v[0]), mul(v[1], v[1])), mul(v[2], v[2]))
    length = fsqrt(dot)
    if length <= f(0.00001):
        return fallback
    return v_scale(v, div(1.0, length))


F = f
TWO_PI = F(2 * math.pi)
# trunk radius factor, trunk segments, first branching, elevation base, slope, child lift, leaf spread, leaf size
SPECIES = [
    (F(0.23), 11, 4, F(0.5), F(0.2), F(0.08), F(0.22), F(1.08)),
    (F(0.18), 11, 5, F(0.14), F(0.09), F(0.08), F(0.26), F(1.0)),
    (F(0.18), 13, 5, F(0.9), F(0.16), F(0.25), F(0.16), F(1.0)),
    (F(0.18), 11, 4, F(0.58), F(0.12), F(-0.08), F(0.20), F(1.0)),
]
PLACEMENTS = [((0, 0, 0), 1.34, 0), ((-3.7, 0, 1.55), 0.98, 3), ((3.85, 0, 0.75), 0.94, 1),
              ((-2.35, 0, -3.1), 1.0, 2), ((2.55, 0, -3.85), 0.91, 0), ((5.45, 0, -3.2), 0.82, 2),
              ((-5.55, 0, -3.8), 0.84, 1), ((0.75, 0, -6.2), 0.79, 3), ((-4.25, 0, -7.25), 0.70, 0),
              ((4.35, 0, -7.6), 0.68, 1)]
PLACEMENTS = [(tuple(F(c) for c in p), F(k), s) for p, k, s in PLACEMENTS]


def droop(species, depth):
    d = F(depth)
    if species == 0:
        return mul(F(-0.035), d)
    if species == 1:
        return mul(F(-0.015), d)
    if species == 2:
        return F(0.055)
    return F(-0.02) if depth == 1 else mul(F(-0.2), sub(d, 1.0))


# branch: [parent, tree, species, generation, start, end, r0, r1, stiffness, seed]
def grow_branch(br, rnd, parent, depth, start, direction, length, radius, place, tree, limit):
    _, k, sp = place
    if depth > 4 or len(br) >= limit or length <= mul(F(0.1), k):
        return
    segments = 3 if depth == 1 else (2 if depth == 2 else 1)
    divisor = F(2.0) if depth == 1 else F(1.0)
    stiffness = max(sub(F(0.82), mul(F(0.14), F(depth))), F(0.24))
    wiggle = add(F(0.105), mul(F(0.028), F(depth)))
    g0 = droop(sp, depth)
    d = normalized_or(direction, (F(0.4), F(0.5), F(0.2)))
    prev = parent
    for i in range(segments):
        if len(br) >= limit:
            continue
        side = normalized_or((-d[2], 0.0, d[0]), (1.0, 0.0, 0.0))
        L = div(F(i), divisor)
        g = mul(add(F(0.65), mul(F(0.55), L)), g0)
        bend = mul(rnd.s(), wiggle)
        d = normalized_or(v_add(v_add(d, v_scale(side, bend)), (0.0, g, 0.0)), d)
        if sp == 1 and depth > 1:
            d = normalized_or((d[0], mul(F(0.42), d[1]), d[2]), direction)
        r0 = mul(radius, fpow(max(sub(1.0, mul(F(0.58), L)), F(0.3)), F(0.82)))
        seg = mul(div(length, F(segments)), add(F(0.86), mul(F(0.24), rnd.u())))
        r1 = max(mul(r0, add(F(0.66), mul(F(0.1), rnd.u()))), min(mul(F(0.82), r0), mul(F(0.005), k)))
        seed = rnd.u()
        end = v_add(start, v_scale(d, seg))
        br.append([prev, tree, sp, depth, start, end, r0, r1, stiffness, seed])
        prev = len(br) - 1
        start = end
    if depth == 4 or len(br) >= limit:
        return
    for j in range(2 if depth <= 2 else 1):
        if len(br) >= limit:
            continue
        spread = add(F(0.36), mul(F(0.42), rnd.u()))
        if j % 2 == 0:
            spread = -spread
        angle = add(mul(F(0.24), F(j)), spread)
        c, s = fcos(angle), fsin(angle)
        x = sub(mul(d[0], c), mul(d[2], s))
        z = add(mul(d[0], s), mul(d[2], c))
        lift = add(SPECIES[sp][5], mul(F(0.08), rnd.s()))
        cd = normalized_or((x, add(d[1], lift), z), d)
        clen = mul(length, add(F(0.56), mul(F(0.13), rnd.u())))
        crad = mul(radius, add(F(0.48), mul(F(0.08), rnd.u())))
        grow_branch(br, rnd, prev, depth + 1, start, cd, clen, crad, place, tree, limit)


def grow_tree(br, rnd, place, tree, limit):
    if len(br) >= limit:
        return
    p, k, sp = place
    con = SPECIES[sp]
    for r in range(8):
        if len(br) >= limit:
            continue
        angle = add(div(mul(F(r), TWO_PI), F(8.0)), mul(F(0.14), rnd.s()))
        length = mul(k, add(F(0.42), mul(F(0.34), rnd.u())))
        seed = rnd.u()
        start = (p[0], add(p[1], F(0.045)), p[2])
        end = (add(p[0], mul(length, fcos(angle))), sub(p[1], mul(F(0.1), length)), add(p[2], mul(length, fsin(angle))))
        br.append([-1, tree, sp, 0, start, end, mul(F(0.115), k), mul(F(0.025), k), F(0.96), seed])
    Q = mul(k, con[0])
    N = con[1]
    dx = mul(F(0.035), rnd.s())
    dz = mul(F(0.025), rnd.s())
    d = (dx, F(1.0), dz)
    cur = p
    parent = -1
    o = 1
    for i in range(N):
        if len(br) >= limit:
            o += 3
            continue
        fi = F(i)
        ux = rnd.u()
        uz = rnd.u()
        d = normalized_or(v_add(d, (mul(F(0.035), fsin(add(mul(F(0.83), fi), ux))), 0.0,
                                    mul(F(0.028), fcos(add(mul(F(0.67), fi), uz))))), (0.0, 1.0, 0.0))
        t = div(fi, F(N - 1))
        r0 = mul(Q, fpow(max(sub(1.0, mul(F(0.86), t)), F(0.12)), F(0.78)))
        r1 = mul(Q, fpow(max(sub(1.0, div(mul(F(0.88), F(i + 1)), F(N))), F(0.08)), F(0.78)))
        length = mul(k, add(F(0.29), mul(F(0.095), rnd.u())))
        end = v_add(cur, v_scale(d, length))
        seed = rnd.u()
        br.append([parent, tree, sp, 0, cur, end, r0, r1, sub(F(0.94), mul(F(0.16), t)), seed])
        parent = len(br) - 1
        if i >= con[2] and i < N - 1:
            e = add(con[3], mul(con[4], t))
            for side in range(2):
                if len(br) >= limit:
                    break
                phi = add(mul(F(o - 1 + side), F(2.399963)), mul(F(0.22), rnd.s()))
                direction = normalized_or((fcos(phi), e, fsin(phi)), (F(0.7), F(0.4), 0.0))
                slen = mul(mul(k, add(F(0.72), mul(F(0.48), rnd.u()))), sub(F(1.12), mul(F(0.34), t)))
                srad = mul(r1, add(F(0.5), mul(F(0.15), rnd.u())))
                grow_branch(br, rnd, parent, 1, end, direction, slen, srad, place, tree, limit)
        cur = end
        o += 3


BUDGETS = [(4, 720, 320, 3200), (6, 1200, 576, 7200), (8, 1760, 768, 12000), (10, 2400, 960, 18000)]


def make_model(seed, tier):
    trees, max_branches, max_canopies, max_leaves = BUDGETS[tier]
    rnd = Stream(seed)
    br = []
    allowance = max_branches // trees
    for i in range(trees):
        grow_tree(br, rnd, PLACEMENTS[i], i, min(len(br) + allowance, max_branches))
    buckets = [[] for _ in range(trees)]
    for idx, b in enumerate(br):
        if b[3] >= 3:
            buckets[b[1]].append(idx)
    counters = [0] * trees
    canopies = []
    k = 0
    while len(canopies) < max_canopies:
        tree = k % trees
        k += 1
        if not buckets[tree]:
            break
        b = buckets[tree][counters[tree] % len(buckets[tree])]
        counters[tree] += 1
        radius = add(F(0.105), mul(F(0.095), rnd.u()))
        canopies.append((b, br[b][2], radius, rnd.u()))
    eligible = [i for i, b in enumerate(br) if b[3] >= 2]
    leaves = []
    j = 0
    while eligible and len(leaves) < max_leaves:
        idx = eligible[j % len(eligible)]
        j += 1
        b = br[idx]
        sp = b[2]
        axis = normalized_or(v_sub(b[5], b[4]), (0.0, 1.0, 0.0))
        spread = SPECIES[sp][6]
        a = mul(TWO_PI, rnd.u())
        r = mul(add(F(0.22), mul(F(0.78), fsqrt(rnd.u()))), spread)
        h = mul(rnd.s(), spread)
        off = [mul(r, fcos(a)), mul(F(0.62), h), mul(r, fsin(a))]
        if sp == 1:
            off[1] = mul(mul(F(0.34), F(0.62)), h)
        elif sp == 3:
            off[1] = sub(off[1], mul(F(0.16), rnd.u()))
        normal = normalized_or(v_add(v_add(v_scale(axis, F(0.45)), tuple(off)), (0.0, F(0.18), 0.0)), axis)
        size = mul(add(F(0.036), mul(F(0.03), rnd.u())), SPECIES[sp][7])
        leaves.append((idx, sp, tuple(off), normal, size, rnd.u()))
    return br, canopies, leaves


def main():
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    tier = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    br, canopies, leaves = make_model(seed, tier)
    print(f'branches {len(br)} canopies {len(canopies)} leaves {len(leaves)}')
    for b in br[:24]:
        print('{%d, %d, %d, %d, {%.9g, %.9g, %.9g}, {%.9g, %.9g, %.9g}, %.9g, %.9g, %.9g, %.9g},' % (
            b[0], b[1], b[2], b[3], *b[4], *b[5], b[6], b[7], b[8], b[9]))
    # The digest: an exact hash of the integer structure and sums of the geometry.
    h = 1469598103934665603
    for b in br:
        for v in (b[0] & 0xFFFFFFFF, b[1], b[2], b[3]):
            h = ((h ^ v) * 1099511628211) & M64
    for c in canopies:
        h = ((h ^ c[0]) * 1099511628211) & M64
    for l in leaves:
        h = ((h ^ l[0]) * 1099511628211) & M64
    print('structure 0x%016x' % h)
    print('branch end sum %.9g %.9g %.9g' % tuple(math.fsum(b[5][a] for b in br) for a in range(3)))
    print('branch radius seed sum %.9g %.9g' % (math.fsum(b[6] + b[7] for b in br), math.fsum(b[9] for b in br)))
    print('canopy radius seed sum %.9g %.9g' % (math.fsum(c[2] for c in canopies), math.fsum(c[3] for c in canopies)))
    print('leaf offset sum %.9g %.9g %.9g' % tuple(math.fsum(l[2][a] for l in leaves) for a in range(3)))
    print('leaf normal size seed sum %.9g %.9g %.9g' % (math.fsum(l[3][1] for l in leaves),
                                                        math.fsum(l[4] for l in leaves), math.fsum(l[5] for l in leaves)))


if __name__ == '__main__':
    main()
