// The tidal horizon's sky, shared by its ocean, clouds and stars so the three
// agree: a slow crossing from daylight into night (and back), and the sun's
// place along it. The cycle's phase is the motion controller's (L14 w), which
// it accumulates at the pace the "dayNightDrift" parameter sets: a change of
// the drift changes the speed from then on and never jumps the daylight, as a
// phase computed here from the world's time times the rate would.

float tidalDaylight()
{
    float cycle = lanes[14].w + lanes[18].x * 0.02;
    return smoothstep(-0.25, 0.35, cos(cycle * 6.2831853));
}

const float tidalHorizonHeight = 0.05;

vec2 tidalSunPosition()
{
    float day = tidalDaylight();
    return vec2(0.35, tidalHorizonHeight - 0.08 + 0.55 * day);
}
