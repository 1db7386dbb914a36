// The camera of a high-fidelity world: the pose of lanes 5 and 6 (position,
// target, roll) as a look-at basis with a 50 degree vertical field of view.
// Rays for the full-screen worlds, clip positions for the cloth and matter.
// Needs vrama_hf_uniforms.glsl first.

struct HfCamera {
    vec3 eye;
    vec3 right;
    vec3 up;
    vec3 forward;
};

HfCamera hfCameraFrom(vec3 eye, vec3 target, float roll)
{
    HfCamera c;
    c.eye = eye;
    vec3 f = target - eye;
    c.forward = dot(f, f) > 1e-8 ? normalize(f) : vec3(0.0, 0.0, -1.0);
    vec3 r = cross(c.forward, vec3(0.0, 1.0, 0.0));
    r = dot(r, r) > 1e-8 ? normalize(r) : vec3(1.0, 0.0, 0.0);
    vec3 u = cross(r, c.forward);
    c.right = cos(roll) * r + sin(roll) * u;
    c.up = cos(roll) * u - sin(roll) * r;
    return c;
}

HfCamera hfCamera() { return hfCameraFrom(hfCameraPosition.xyz, hfCameraTarget.xyz, hfCameraPosition.w); }
HfCamera hfPreviousCamera()
{
    return hfCameraFrom(hfPreviousCameraPosition.xyz, hfPreviousCameraTarget.xyz, hfPreviousCameraPosition.w);
}

const float hfFocal = 2.1445;   // 1 / tan(25 degrees)

// The ray through a screen point (uv from the top-left), unnormalised: it
// runs linearly across the screen, so the full-screen scenes' vertex stages
// pass it to their pixels exactly.
vec3 hfUnnormalisedRay(HfCamera c, vec2 uv)
{
    float aspect = max(hfView.x, 0.01);
    vec2 p = vec2((uv.x * 2.0 - 1.0) * aspect, 1.0 - uv.y * 2.0);
    return c.forward * hfFocal + c.right * p.x + c.up * p.y;
}


// A world point on screen: xy in clip space, z the distance along the view.
vec3 hfProject(HfCamera c, vec3 p)
{
    vec3 d = p - c.eye;
    float z = dot(d, c.forward);
    float aspect = max(hfView.x, 0.01);
    vec2 s = vec2(dot(d, c.right) / aspect, dot(d, c.up)) * hfFocal / max(z, 0.01);
    return vec3(s, z);
}

// How far a world point lies from the ray on screen, squared, in clip units:
// from the angle between the ray and the point, which costs a fraction of
// projecting the point for every pixel. Negative when the point is behind
// the eye.
float hfScreenDistance2(vec3 eye, vec3 ray, vec3 p)
{
    vec3 d = p - eye;
    float c = dot(ray, d) * inversesqrt(max(dot(d, d), 1e-8));
    return c <= 0.0 ? -1.0 : 2.0 * hfFocal * hfFocal * (1.0 - c);
}

// Force records a pixel gathers light from: all of them, or at a low
// atmosphere detail (the marching level of lane 4) the first few, which are
// the world's own actuators before the remembered impacts.
uint hfGlowRecords(uint records) { return hfView.z < 12.0 ? min(records, 5u) : records; }

vec4 hfClip(HfCamera c, vec3 p)
{
    vec3 s = hfProject(c, p);
    // Behind the eye: pushed outside the clip volume.
    float depth = s.z > 0.02 ? clamp(s.z / 40.0, 0.0, 1.0) : 2.0;
    return vec4(s.xy, depth, 1.0);
}

// Screen motion of a world point from the previous pose to this one, in uv units.
vec2 hfScreenMotion(HfCamera now, HfCamera before, vec3 p)
{
    return (hfProject(now, p).xy - hfProject(before, p).xy) * vec2(0.5, -0.5);
}

vec3 hfWorldTint(int world)
{
    if (world == 0) return vec3(0.25, 1.0, 0.65);    // aurora green
    if (world == 1) return vec3(0.4, 0.65, 1.0);     // atmosphere blue
    if (world == 2) return vec3(1.0, 0.55, 0.25);    // amber dust
    if (world == 3) return vec3(1.0, 0.78, 0.4);     // corona gold
    if (world == 4) return vec3(0.6, 0.75, 0.95);    // rain mist
    if (world == 5) return vec3(0.35, 0.85, 0.8);    // mineral fog
    return vec3(0.7, 0.35, 1.0);                     // void violet
}

float hfNoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float a = hfHash(i), b = hfHash(i + vec2(1.0, 0.0)), c = hfHash(i + vec2(0.0, 1.0)), d = hfHash(i + vec2(1.0, 1.0));
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}
