#!/usr/bin/python3
"""Reference values for a scripted 600-frame run of the journey motion state.

Written from the motion rules alone, in numpy float32, so the C++ test compares
against an independent computation. Run by hand (python3 journey_motion_reference.py);
the suite only holds the numbers it prints. The frame script (script() below)
is mirrored by scriptedFrame() in NewJourneyMotionAdvanceTests.cpp.

exp is taken in double and rounded once to float32, as the C++ library does
to within an ulp.
"""
import math
import numpy as np

F = np.float32


def fexp(x):
    return F(math.exp(float(F(x))))


def clamp(x, lo, hi):
    return F(min(max(F(x), F(lo)), F(hi)))


class Event:
    def __init__(self, sequence, impact, capture, strength):
        self.sequence = sequence
        self.impact = impact
        self.capture = capture
        self.strength = F(strength)


def script(f):
    """Inputs of frame f (1-based)."""
    stream = 0 if f < 400 else 1
    dt = F(1) / F(60)
    if f == 100:
        dt = F(0.2)
    if f == 200:
        dt = F(0)
    if f == 201:
        dt = F(-0.01)
    now = 100.0 + f / 60.0
    event = None
    if f >= 15 and not (400 <= f < 440) and f % 15 in (0, 1, 2):
        k = f // 15
        first = 100.0 + (f - f % 15) / 60.0
        capture = first - (0.25 if k % 7 == 3 else 0.03)
        event = Event(k + 1000 * stream, k % 2 == 0, capture, F(0.3) + F(0.05) * F(k % 12))
    bands = np.array([F(0.5) + F(0.3) * (F(f % 20) / F(20)), F(0.4), F(0.2) + F(0.1) * F(f % 3), F(0.6)], dtype=F)
    pulses = (F(0.35) if f % 8 < 2 else F(0.1), F(0.2))
    presence = F(0.8) if f < 300 else (F(0) if f < 450 else F(0.5))
    bars = F(0) if 250 <= f < 320 else F(0.0125)
    intensity = F(0.9)
    if 500 <= f < 520:
        intensity = F(1.3)
    elif 520 <= f < 530:
        intensity = F(0)
    rate = F(1) + F(0.5) * F((f // 50) % 2)
    return dict(bars=bars, silk=True, event=event, stream=stream, bands=bands, pulses=pulses,
                presence=presence, dt=dt, speed=F(1.2), intensity=intensity, pace=F(0.5), rate=rate, now=now)


class Cue:
    def __init__(self):
        self.last = None
        self.stream = 0
        self.age = F(-1)
        self.strength = F(0)
        self.kind = F(0)
        self.cooldown = F(0)
        self.tension = F(0)


class State:
    def __init__(self):
        self.time = F(0)
        self.ambient = F(0)
        self.event_clock = F(0)
        self.last_seq = None
        self.stream = 0
        self.distance = F(0)
        self.velocity = F(0)
        self.bands = np.zeros(4, dtype=F)
        self.impulse = F(0)
        self.impact_motion = F(0)
        self.previous_kick = F(0)
        self.cooldown = F(0)
        self.event_times = np.full(4, F(-100), dtype=F)
        self.focus_age = F(-1)
        self.focus = F(0)
        self.silk_age = F(-1)
        self.silk_strength = F(0)
        self.silk_cooldown = F(0)
        self.cue = Cue()
        self.accents = [np.array([-1, 0, 0, 0], dtype=F) for _ in range(8)]
        self.cursor = 0
        self.retained = np.zeros(4, dtype=F)

    def advance(self, bars, silk, event, stream, bands, pulses, presence, dt, speed, intensity, pace, rate, now):
        c = min(dt, F(1) / F(15)) if dt > 0 else F(0)
        p = dt if dt > 0 else F(0)
        ic = clamp(intensity, 0, 1)

        def timely(e):
            return e.capture <= 0 or now <= 0 or -0.02 <= now - e.capture <= 0.2

        # 1
        self.ambient = F(self.ambient + c)
        # 2
        cue = self.cue
        if cue.age >= 0:
            cue.age = min(F(cue.age + p), F(30))
        cue.cooldown = max(F(cue.cooldown - p), F(0))
        g = F(presence * ic)
        leak = F(0.1) if (g <= 0 or g < F(0.04)) else F(0.025)
        cue.tension = clamp(cue.tension + p * (F(0.15) * clamp(g, 0, 1) - leak), 0, 1)
        # 3
        if stream != cue.stream:
            cue.stream = stream
            cue.last = None
            cue.age, cue.strength, cue.kind, cue.tension = F(-1), F(0), F(0), F(0)
        # 4
        if event is not None and cue.last != event.sequence:
            cue.last = event.sequence
            if p > 0 and cue.cooldown == 0 and event.strength > 0 and timely(event):
                cue.age = F(0)
                cue.strength = min(event.strength, F(1.5))
                cue.kind = F(1) if event.impact else F(2)
                cue.cooldown = F(1.35)
                cue.tension = min(F(cue.tension + F(0.12) * cue.strength), F(1))
        # 5
        self.event_clock = F(self.event_clock + p)
        # 6
        for a in self.accents:
            if a[0] >= 0:
                a[0] = F(a[0] + p)
                if a[0] > 8:
                    a[0] = F(-1)
        # 7
        target = bands * ic
        for i in range(4):
            rate_i = F(14) if target[i] > self.bands[i] else F(3.2)
            self.bands[i] = F(self.bands[i] + (target[i] - self.bands[i]) * (F(1) - fexp(-rate_i * c)))
        # 8
        target = np.array([self.bands[0], self.bands[1], self.bands[2], self.impulse], dtype=F)
        for i in range(4):
            rate_i = F(2) if target[i] > self.retained[i] else F(0.45)
            self.retained[i] = F(self.retained[i] + (target[i] - self.retained[i]) * (F(1) - fexp(-rate_i * c)))
        # 9
        self.cooldown = max(F(self.cooldown - p), F(0))
        self.silk_cooldown = max(F(self.silk_cooldown - p), F(0))
        self.impulse = F(self.impulse * fexp(F(-3) * p))
        if self.focus_age >= 0:
            self.focus_age = min(F(self.focus_age + p), F(2))
        if self.silk_age >= 0:
            self.silk_age = F(self.silk_age + p)
            if self.silk_age >= F(2.6):
                self.silk_age, self.silk_strength = F(-1), F(0)
        # 10
        kick = max(pulses[0], F(F(0.7) * pulses[1]))
        # 11
        if stream != self.stream:
            self.stream = stream
            self.last_seq = None
            self.previous_kick = kick
            self.focus_age, self.focus = F(-1), F(0)
            self.silk_age, self.silk_strength, self.silk_cooldown = F(-1), F(0), F(0)
            self.accents = [np.array([-1, 0, 0, 0], dtype=F) for _ in range(8)]
            self.retained = np.zeros(4, dtype=F)
        # 12
        accent = None
        if event is not None:
            if self.last_seq != event.sequence and event.strength > 0 and intensity > 0 and timely(event):
                accent = (F(intensity * max(kick, event.strength)), F(intensity * event.strength),
                          F(1) if event.impact else F(2), event.strength, True)
            self.last_seq = event.sequence
        elif self.last_seq is None and kick > F(0.2) and kick > F(self.previous_kick + F(0.08)) and intensity > 0 \
                and self.cooldown == 0:
            accent = (F(kick * intensity), F(kick * intensity), F(1), kick, False)
        if accent is not None:
            peak, s, kind, v, from_event = accent
            self.impulse = max(self.impulse, min(peak, F(1.5)))
            self.cooldown = F(0.1)
            self.event_times = np.array([self.event_clock, self.event_times[0], self.event_times[1],
                                         self.event_times[2]], dtype=F)
            self.accents[self.cursor] = np.array([0, min(s, F(1.25)), kind, F(self.distance + F(6))], dtype=F)
            self.cursor = (self.cursor + 1) % 8
            self.focus_age = F(0)
            fs = min(F(intensity * max(v, F(0.35))), F(1.25))
            self.focus = -fs if kind == 2 else fs
            if from_event and silk and self.silk_cooldown == 0:
                st = event.strength
                if (event.impact and st >= F(0.42)) or (not event.impact and st >= F(0.72)):
                    self.silk_age = F(0)
                    self.silk_strength = min(F(intensity * max(st, F(0.5))), F(1.2))
                    self.silk_cooldown = F(2.6)
        # 13
        self.previous_kick = kick
        # 14
        self.impact_motion = F(self.impact_motion + (self.impulse - self.impact_motion) * (F(1) - fexp(F(-9) * c)))
        # 15
        step = F(c * rate)
        adv = F(F(F(F(rate * speed) * F(pace + F(0.5))) * F(1.15)) * max(bars, F(0)))
        self.distance = F(self.distance + adv)
        target = F(adv / step) if step > 0 else F(0)
        self.velocity = F(self.velocity + (target - self.velocity) * (F(1) - fexp(F(-1.6) * c)))
        b = F(0.7) if bars > 0 else F(0.22)
        self.time = F(self.time + step * F(b + (F(1) - b) * clamp(presence, 0, 1)))


def fmt(x):
    return repr(float(F(x))) + 'f'


def main():
    s = State()
    print('// frame: distance, velocity, time, bands, impulse, impactMotion, eventTimes,')
    print('//        cue (age, strength, kind, cooldown, tension), focus (age, strength), silk (age, strength),')
    print('//        accent cursor, accents')
    for f in range(1, 601):
        s.advance(**script(f))
        if f in (1, 60, 300, 600):
            cue = s.cue
            vals = [s.distance, s.velocity, s.time, *s.bands, s.impulse, s.impact_motion, *s.event_times,
                    cue.age, cue.strength, cue.kind, cue.cooldown, cue.tension, s.focus_age, s.focus,
                    s.silk_age, s.silk_strength]
            ring = [x for a in s.accents for x in a]
            print('{%d, {%s},\n %d, {%s}},' % (f, ', '.join(fmt(v) for v in vals), s.cursor,
                                               ', '.join(fmt(v) for v in ring)))


if __name__ == '__main__':
    main()
