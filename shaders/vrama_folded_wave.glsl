// A sine from two multiplies on a folded phase, within 0.02 of sin(x): the
// software rasteriser's sin() costs several times more, and ripples, caustics
// and twinkles need no more precision.

float wave(float x)
{
    float s = fract(x * 0.15915494 + 0.25) * 2.0 - 1.0;   // -1…1, 0 at the crests
    return 1.0 - 2.0 * s * s * (3.0 - 2.0 * abs(s));       // smooth, cos-shaped
}
