// The 8-bit form in which the economy tier keeps the light it reads back at
// full size: the trails' history and the eighth-size glow. The software
// rasteriser reads an 8-bit target at about half the cost of a half-float one
// (bilinearly, in packed integers) and writes it cheaper too, and these two
// reads and the history's write are most of the output's economy pass.
//
// The light is kept as the square root of its share of a range, so dark
// light keeps its steps small (one to three code values of the SDR picture)
// and bright light clamps at the range, where the finish's roll-off leaves
// almost nothing to tell apart. A filtered read averages the square roots,
// not the light, and so dims light across an edge: harmless for the soft
// glow, but frame after frame it dimmed the ghosts of small bright things,
// so the trails read the history's four texels and filter the light
// (economyTrailed).

// Trailed light goes well above 1 before the finish rolls it off (kept only
// up to 2, Neon Tunnel's trailed picture came out 6 code values darker).
const float economyHistoryRange = 8.0;
// The glow is soft and faint beside the light it lands on: up to 2 keeps
// every world measured within a few code values, with finer steps.
const float economyGlowRange = 2.0;

// The target rounds to the nearest step, so a fading ghost would stop fading
// where a frame's fade is less than half a step and rounds back up (at the
// trails' most, 0.82, five steps above black), standing over a dark picture
// for good. Near black the history is written up to half a step low, enough
// to round every fade down for trails up to 0.9; brighter light, which fades
// by more than half a step a frame, is rounded to the nearest step, since
// writing all of it low darkens lasting trails (Neon Tunnel's by a code value
// on average).
vec3 economyHistoryEncode(vec3 c)
{
    vec3 e = sqrt(clamp(c, 0.0, economyHistoryRange) * (1.0 / economyHistoryRange));
    return e - max(0.5 / 255.0 - 0.05 * e, 0.0);
}

vec3 economyHistoryDecode(vec3 e) { return e * e * economyHistoryRange; }

vec3 economyGlowEncode(vec3 c) { return sqrt(clamp(c, 0.0, economyGlowRange) * (1.0 / economyGlowRange)); }

vec3 economyGlowDecode(vec3 e) { return e * e * economyGlowRange; }
