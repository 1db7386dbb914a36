// The tidal horizon's sky, shared by its ocean, clouds and stars so the three
// agree: a slow crossing from daylight into night (and back), paced by the
// "dayNightDrift" parameter (L25 y), and the sun's place along it.

float tidalDaylight()
{
    float cycle = worldTime() * (0.004 + 0.02 * lanes[25].y) + lanes[18].x * 0.02;
    return smoothstep(-0.25, 0.35, cos(cycle * 6.2831853));
}

const float tidalHorizonHeight = 0.05;

vec2 tidalSunPosition()
{
    float day = tidalDaylight();
    return vec2(0.35, tidalHorizonHeight - 0.08 + 0.55 * day);
}
