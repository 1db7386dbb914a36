// Neon Tunnel's values that hold for a whole frame, from the lanes (after
// vrama_procedural_uniforms.glsl). At the economy tier the world's own vertex
// stage works them out once and hands them on as flat inputs: the software
// rasteriser reads a uniform again for every block of pixels, and with the
// sums made of them those reads came to a third of the world's pass, where a
// flat input costs it nothing.

struct NeonTunnelFrame {
    float reach;        // depth times the radius: how far the tube reaches into the dark
    float wobbleGain;   // how far the waveform ripples the rims
    float ringScale;    // rings per unit of depth
    float travel;       // the flight so far, in depth
    float ringLight;    // the rings' light: bass, kick and the beat's flare
    float twist;        // how far the walls wind per unit of depth
    float wallTurn;     // the tube's spin so far
    float spokeLight;
    float fogRate;
    float hueShift;
    float beatDepth;    // where the beat ring is on its way to the viewer
    float beatLight;
    float coreLight;    // the glow at the far end
    float light;        // the world's level, the drop cue and the bands
};

// Where the pixel at `scene` looks down the tube: the motion camera sways it.
vec2 neonTunnelPoint(vec2 scene) { return worldPointAt(scene) + motionCamera().xy * 0.08; }

NeonTunnelFrame neonTunnelFrame()
{
    vec4 b = bands();
    float depth = lanes[6].y, twist = lanes[6].z;
    float speed = lanes[8].y * 0.5, spin = lanes[8].z * 0.5, density = lanes[8].w;
    float t = worldTime();
    NeonTunnelFrame f;
    f.reach = 0.3 + 0.7 * depth;
    f.wobbleGain = 0.06 * (0.4 + b.y);
    f.ringScale = 0.8 + 4.0 * density;
    f.travel = t * (0.5 + 3.5 * speed) + motionPhases().x;
    f.ringLight = (0.7 + 1.6 * b.x + 2.5 * kick()) * (1.0 + 0.8 * beatFlash()) * 1.3;
    f.twist = twist;
    f.wallTurn = spin * t * 0.9;
    f.spokeLight = 0.15 + 0.6 * b.z;
    f.fogRate = 0.32 - 0.26 * depth;
    f.hueShift = t * 0.04 + twist * 0.3;
    // The beat ring is born deep in the tube and reaches the viewer on the next beat.
    f.beatDepth = (1.0 - fract(beatPhase())) * 9.0 + 0.4;
    f.beatLight = 0.4 + 1.6 * beatFlash();
    f.coreLight = 0.2 + b.w + kick();
    f.light = (1.0 + cueDrives().x * 0.6) * lanes[6].x * 1.2 * worldBandLight();
    return f;
}
