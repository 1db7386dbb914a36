// The effects that move or recolour their input picture by a rule of its
// pixel alone (camera, feedback, chromatic split, colour grade), as one pass
// draws each and as a run of them drawn in one pass applies them in turn.
// Each works from its node's mapped lanes A and its constants (worked out in
// the vertex stage, craft_pass_constants.glsl). Include after
// craft_frame.glsl and craft_lanes.glsl, in a fragment stage.

// The camera: where in its input the picture at p comes from (zoom, rotation,
// x, y, depth; 0.5 is neutral everywhere); outside 0...1 it shows the ground.
vec2 craftCameraSource(vec2 p, vec4 lanes, vec4 constants)
{
    const float zoom = constants.z, depth = constants.w;
    const vec2 pan = vec2(lanes.z, lanes.w) - 0.5;
    vec2 q = (p - 0.5) * vec2(aspect(), 1.0);
    q = mat2(constants.x, constants.y, -constants.y, constants.x) * q;
    q /= zoom * (1.0 + depth * 0.5 * length(q));
    return q / vec2(aspect(), 1.0) + 0.5 - pan;
}

bool craftOutsidePicture(vec2 p) { return any(lessThan(p, vec2(0.0))) || any(greaterThan(p, vec2(1.0))); }

// Feedback: the last frame's picture, turned and zoomed about the centre and
// decayed, kept where it is brighter (amount, decay, rotation, zoom).
// Where the last frame's picture is read for the pixel at p:
vec2 craftFeedbackSource(vec2 p, vec4 lanes, vec4 constants)
{
    const float zoom = 1.0 + (lanes.w - 0.5) * 0.1;
    vec2 q = (p - 0.5) * vec2(aspect(), 1.0);
    q = mat2(constants.x, constants.y, -constants.y, constants.x) * q / zoom;
    return q / vec2(aspect(), 1.0) + 0.5;
}

// and how a channel of it (or all three) is kept over the pixel's.
vec3 craftFeedbackKeep(vec3 c, vec3 last, vec4 lanes)
{
    const float amount = clamp(lanes.x, 0.0, 1.0);
    const float decay = clamp(lanes.y, 0.0, 0.995);
    const vec3 trail = last * decay;
    return mix(c, max(c, trail), amount);
}

vec4 craftFeedback(vec4 c, vec2 p, vec4 lanes, vec4 constants)
{
    const vec3 last = texture(craftHistory, craftFeedbackSource(p, lanes, constants)).rgb;
    return vec4(craftFeedbackKeep(c.rgb, last, lanes), c.a);
}

// The chromatic split: red is read this far ahead of the pixel and blue as
// far behind (amount, angle as its direction in the constants, transient).
vec2 craftChromaticOffset(vec4 lanes, vec4 constants)
{
    const float amount = max(lanes.x, 0.0) * 0.02 * (1.0 + max(lanes.z, 0.0) * craftRhythm.y * 2.0);
    return constants.xy * amount * vec2(1.0 / aspect(), 1.0);
}

// The colour grade: hue (0.5 neutral), saturation (0.5 neutral, 0 grey),
// contrast, exposure (0.5 neutral); the hue turn's cosine and sine and the
// contrast's and exposure's powers are the constants.
vec4 craftGrade(vec4 c, vec4 lanes, vec4 constants)
{
    const vec3 k = vec3(0.57735);
    const float cosA = constants.x, sinA = constants.y;
    vec3 rgb = c.rgb * cosA + cross(k, c.rgb) * sinA + k * dot(k, c.rgb) * (1.0 - cosA);
    const float luminance = dot(rgb, vec3(0.2126, 0.7152, 0.0722));
    rgb = vec3(luminance) + (rgb - vec3(luminance)) * max(lanes.y, 0.0) * 2.0;
    rgb = (rgb - 0.18) * constants.z + 0.18;
    rgb *= constants.w;
    return vec4(max(rgb, vec3(0.0)), c.a);
}
