// What a Craft pass works out of its node's mapped lanes (a, b) once for all
// its pixels, by kind: the software rasteriser would work out cosines, sines
// and powers for every pixel otherwise. Each kind's rotation as its cosine and
// sine (x, y), then: a camera's zoom power and depth (z, w); a grade's
// contrast and exposure powers (z, w); any other kind the state's exposure
// gain in w. Include after craft_lanes.glsl.

vec4 craftPassConstants(uint kind, vec4 a, vec4 b)
{
    const uint media = 0u, text = 1u, geometry = 4u, camera = 10u, feedback = 12u, chromatic = 13u, grade = 14u,
               builtIn = 15u;
    vec3 c = vec3(0.0);
    if (kind == media || kind == text || kind == builtIn) {
        const float angle = -a.z * 6.2831853;
        c = vec3(cos(angle), sin(angle), 0.0);
    } else if (kind == geometry) {
        const float angle = -(b.x * 6.2831853 + craftTime.x * 0.2 * craftMotionScale());
        c = vec3(cos(angle), sin(angle), 0.0);
    } else if (kind == camera) {
        const float angle = -((a.y - 0.5) * 6.2831853);
        return vec4(cos(angle), sin(angle), exp2((a.x - 0.5) * 3.0), b.x - 0.5);
    } else if (kind == feedback) {
        const float angle = -((a.z - 0.5) * 0.2);
        c = vec3(cos(angle), sin(angle), 0.0);
    } else if (kind == chromatic) {
        const float angle = a.y * 6.2831853;
        c = vec3(cos(angle), sin(angle), 0.0);
    } else if (kind == grade) {
        const float angle = (a.x - 0.5) * 6.2831853;
        return vec4(cos(angle), sin(angle), exp2((a.z - 0.5) * 2.0), exp2((a.w - 0.5) * 4.0));
    }
    return vec4(c, craftExposureGain());
}
