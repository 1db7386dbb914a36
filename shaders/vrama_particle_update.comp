#version 450 core
// Advances a particle world by one step from the read buffer into the write
// buffer. The world code picks the motion: a drifting deep field (universe),
// star streaks rushing at the camera (hyperdrive), a storm swirling in its
// flow field with driving rain (weather god), a flock held by cohesion and
// kept apart by separation (murmuration), fireworks launched on kicks
// (salute; one particle per burst slot writes the slot's aftermath record
// the background reads), spiralling embers (celebration), matter gathering
// under gravity (genesis) and lava drips that spray on impacts (molten).
// Bands, kicks, onsets, the beat, the cue drives and the motion impulses
// push every world. Bindings: storage 0 read, 1 write, uniform 2 the block,
// storage 3 rig joints, uniform 4 rig uniforms, storage 5 firework records,
// texture 0 the flow field (velocity in rg, dye in ba).

layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#define PARTICLE_BLOCK_BINDING 2
#include "vrama_particle_common.glsl"
#include "vrama_particle_world_motion.glsl"

layout(std430, binding = 0) readonly buffer ReadParticles {
    Particle current[];
};
layout(std430, binding = 1) writeonly buffer WriteParticles {
    Particle next[];
};
layout(std140, binding = 4) uniform RigUniforms {
    uvec4 rigCounts;
    vec4 rigControls;
};
layout(std430, binding = 5) buffer Fireworks {
    FireworkRecord fireworks[];
};
layout(binding = 0) uniform sampler2D flowTexture;

// The field's velocity, softly bounded: a violent field steers the particles
// hard but never flings them across the picture in one step.
vec2 flowAt(vec2 place)
{
    vec2 f = texture(flowTexture, flowCoordinate(place)).xy;
    return f / (1.0 + length(f));
}

// The firework slot's launcher: one particle per slot decides whether its
// burst goes up this step, then works out the light the burst sheds on the
// water. A kick launches any slot that has rested; slots with no kick for a
// while launch on their own so the harbour never goes dark. The show opens
// with every slot going up once, spread over the first second (sooner at a
// higher launch rate), so a fresh harbour is not dark until the first rests end.
void launchFirework(uint slot, float t)
{
    FireworkRecord record = fireworks[slot];
    float since = t - record.burst.z;
    float rate = parameterD();
    float rest = 1.1 + 2.6 * hash11(float(slot) * 7.13 + floor(record.burst.z));
    float idleLimit = mix(9.0, 3.0, rate) + 4.0 * hash11(float(slot) * 3.1);
    bool kicked = kick() > 0.45 && hash11(float(slot) * 1.7 + floor(t * 4.0)) < 0.18 + 0.5 * rate + 0.3 * cueDrives().x;
    bool fresh = record.burst.z == 0.0 && t > mix(1.2, 0.2, rate) * hash11(float(slot) * 2.3 + 0.5);
    if (fresh || (since > rest && (kicked || since > idleLimit))) {
        float r1 = hash11(float(slot) * 11.3 + t * 0.37);
        float r2 = hash11(float(slot) * 5.9 + t * 0.71);
        float x = (r1 * 2.0 - 1.0) * aspect() * 0.8;
        // Colour spread widens the bursts' hues from one violet blue to the whole wheel.
        float hue = fract(0.72 + (fract(r1 * 3.7 + t * 0.05) - 0.5) * parameterC());
        record.burst = vec4(x + (r2 - 0.5) * 0.3, 0.15 + 0.55 * r2 + 0.2 * bands().x, max(t, 0.001), hue);
        record.shape = vec3(0.6 + 0.8 * kick() + 0.5 * cueDrives().x, x, min(2.4 + 1.6 * parameterA(), 4.0));
    }
    float age = t - record.burst.z - 0.7;
    bool shown = record.burst.z > 0.0 && age >= 0.0 && age <= min(record.shape.z, 4.0);
    float fade = 1.0 - age / record.shape.z;
    record.glow = shown ? packUnorm4x8(vec4(hueColour(record.burst.w), fade * fade * record.shape.x * 0.25)) : 0u;
    fireworks[slot] = record;
}

Particle fireworkParticle(Particle p, uint index, float t)
{
    uint slot = (index / fireworkGroup) % fireworkSlots;
    FireworkRecord record = fireworks[slot];
    float age = t - record.burst.z;
    float rise = 0.7;
    float lifetime = record.shape.z;
    vec3 previous = p.position.xyz;
    vec3 place = vec3(0.0, -2.0, 1.0);
    float brightness = 0.0;
    vec3 colour = hueColour(record.burst.w + (p.seed.x - 0.5) * 0.25 * parameterC());
    if (record.burst.z > 0.0 && age >= 0.0 && age < rise + lifetime) {
        if (age < rise) {
            // The rocket's trail: a few particles of the slot climb from the water.
            float k = age / rise;
            vec2 from = vec2(record.shape.y, -0.85);
            vec2 to = record.burst.xy;
            vec2 head = mix(from, to, 1.0 - (1.0 - k) * (1.0 - k));
            float lag = p.seed.x * 0.12;
            place = vec3(mix(from, head, 1.0 - lag), 1.0);
            brightness = (p.seed.y < 0.08 ? 1.4 : 0.0);
            colour = vec3(1.0, 0.8, 0.55);
        } else {
            // The burst: a sphere flattened onto the sky, slowed by the air and pulled down.
            float s = age - rise;
            float theta = p.seed.x * 6.2831853;
            float u = p.seed.y * 2.0 - 1.0;
            vec2 direction = vec2(cos(theta), sin(theta)) * sqrt(1.0 - u * u);
            float speed = (0.35 + 0.35 * parameterA()) * record.shape.x * (0.75 + 0.25 * fract(p.seed.x * 17.0));
            float drag = 1.6;
            float travelled = speed * (1.0 - exp(-drag * s)) / drag;
            float gravity = 0.12 + 0.25 * parameterB();
            place = vec3(record.burst.xy + direction * travelled * vec2(1.0, 1.0) - vec2(0.0, 0.5 * gravity * s * s), 1.0);
            // Trail persistence holds the sparks' light later into their fall.
            float fade = 1.0 - s / lifetime;
            float sparkle = 0.65 + 0.35 * sin(s * 30.0 + p.seed.x * 90.0) * bands().z;
            // A sparse burst (low burst density) lights fewer of its sparks;
            // from the default up every spark shows.
            float shown = step(fract(p.seed.x * 31.7 + p.seed.y * 5.3), 0.45 + 0.9 * lanes[24].y);
            // The mids swell the bursts' light.
            brightness = shown * pow(fade, 3.6 - 2.5 * fireworkTrailPersistence()) * sparkle * (0.8 + 0.6 * beatFlash()) *
                         (0.85 + 0.3 * bands().y);
            colour = mix(colour, vec3(1.0, 0.95, 0.85), exp(-s * 5.0));
        }
    }
    p.velocity.xyz = (place - previous) / max(motionStep(), 1e-4);
    if (length(place.xy - previous.xy) > 0.5) p.velocity.xyz = vec3(0.0);
    p.position = vec4(place, age);
    p.colour = vec4(colour, brightness);
    return p;
}

void main()
{
    uint index = gl_GlobalInvocationID.x;
    if (index >= particleCount()) return;
    int code = worldCode();
    float dt = motionStep();
    float t = worldTime();
    vec4 b = bands();
    float k = kick();
    float a = aspect();
    vec4 drives = cueDrives();
    Particle p = current[index];
    vec3 place = p.position.xyz;
    vec3 velocity = p.velocity.xyz;
    float age = p.position.w + dt;
    float life = p.velocity.w;
    float brightness = 1.0;

    if (code == worldSalute) {
        if (index % fireworkGroup == 0u) launchFirework((index / fireworkGroup) % fireworkSlots, t);
        next[index] = fireworkParticle(p, index, t);
        return;
    }

    if (code == worldUniverse) {
        float speed = 0.08 + 0.5 * parameterD() * (1.0 + 0.8 * b.w) + 0.6 * k + 0.8 * drives.x;
        float spin = (parameterE() - 0.5) * 0.6 + 0.1 * motionCamera().x;
        vec2 swirl = curlNoise(place.xy * 0.7 + vec2(t * 0.05, place.z)) * 0.08 * parameterB() * (1.0 + b.y);
        velocity = vec3(swirl + vec2(-place.y, place.x) * spin, -speed);
        place += velocity * dt;
        if (place.z < 0.1) place.z += 3.9;
        brightness = (0.35 + 0.9 * b.w + 0.8 * b.z * p.seed.y + 0.8 * k + 0.6 * onset() * step(0.8, p.seed.x)) * depthFade(place.z, 1.2);
    } else if (code == worldHyperdrive) {
        float speed = 0.6 + 2.4 * parameterD() * (0.5 + b.x + 0.4 * b.w) + 3.0 * k + 4.0 * drives.x + 2.0 * drives.w;
        float roll = (parameterE() - 0.5) * 0.8 + 0.2 * motionCamera().y;
        // Turbulence buffets the stars across the flight, more with the mids;
        // camera motion sways the whole field as the ship weaves.
        vec2 buffet = curlNoise(place.xy * 1.6 + vec2(t * 0.4, place.z)) * 0.5 * parameterB() * (1.0 + b.y);
        vec2 sway = vec2(sin(t * 0.9), cos(t * 0.7)) * 0.6 * parameterC() * (0.5 + b.x);
        velocity = vec3(vec2(-place.y, place.x) * roll + buffet + sway, -speed);
        place += velocity * dt;
        if (place.z < 0.08 || abs(place.x / place.z) > 2.5 * a || abs(place.y / place.z) > 2.5) {
            vec4 r = particleRandom(index, 7u, p.seed.w + 1.0);
            Particle born = spawnParticle(index, r, p.seed.w + 1.0, code);
            place = vec3(born.position.xy, 3.6 + 0.4 * r.z);
            p.seed.w += 1.0;
        }
        brightness = (0.5 + 0.8 * b.z + 0.3 * b.y + 0.5 * beatFlash()) * depthFade(place.z, 1.5);
    } else if (code == worldWeatherGod) {
        // Over the grassland: rain slanting down in the wind, and seeds and
        // petals the gusts carry across the field; kicks throw them upward.
        vec2 flow = flowAt(place.xy);
        float windSpeed = (0.3 + 0.8 * parameterB()) * (0.6 + b.x + 0.5 * drives.y);
        vec2 gust = curlNoise(place.xy * 1.3 + t * 0.1) * 0.15 * (1.0 + b.y);
        float rain = p.seed.y < 0.25 + parameterD() * 0.5 ? 1.0 : 0.0;
        vec2 carried = vec2(windSpeed, 0.05 * sin(t * 0.7 + p.seed.x * 6.0)) + gust + flow * 3.0;
        vec2 target = mix(carried, vec2(0.35 * windSpeed, -1.8 - b.w), rain);
        velocity.xy = mix(velocity.xy, target, clamp(dt * 3.0, 0.0, 1.0)) + vec2(0.0, k * (1.0 - rain) * 0.6 * dt * 20.0);
        place += velocity * dt;
        // Faint: rain and seeds stay behind the field and the sky.
        brightness = (0.12 + 0.2 * b.w + 0.2 * drives.x) * (rain > 0.5 ? 0.45 + 0.95 * parameterD() : 0.7) +
                     0.5 * onset() * parameterC() * step(0.8, p.seed.x);
        if (abs(place.x) > a * 1.15 || abs(place.y) > 1.15 || age > life) {
            vec4 r = particleRandom(index, 17u, p.seed.w + 1.0);
            Particle born = spawnParticle(index, r, p.seed.w + 1.0, code);
            place = born.position.xyz;
            if (rain > 0.5) place.y = 1.1;
            else if (place.x > 0.0) place.x = -a * 1.1;   // carried seeds come in from the windward side
            velocity = born.velocity.xyz;
            age = 0.0;
            p.seed.w += 1.0;
        }
    } else if (code == worldMurmuration) {
        // The flock's heart wanders in a slow figure of eight; each bird keeps
        // its own place in the flock's body (cohesion) and is pushed out when
        // the body tightens (separation). Kicks shudder the flock outwards.
        float w = t * 0.13 + motionCamera().x * 0.2;
        vec2 heart = vec2(sin(w) * 0.55 * a, sin(2.0 * w) * 0.35) * (0.5 + 0.5 * parameterC());
        float bodyAngle = p.seed.x * 6.2831853 + 0.6 * sin(t * 0.4 + p.seed.y * 3.0);
        float bodyRadius = sqrt(p.seed.y) * (0.25 + 0.25 * b.y + 0.15 * sin(t * 0.31 + p.seed.x * 12.0)) *
                           (0.7 + 0.55 * parameterE());
        vec2 stretch = vec2(1.7 + 0.6 * sin(t * 0.21), 0.7 + 0.3 * cos(t * 0.17));
        vec2 slot = heart + vec2(cos(bodyAngle), sin(bodyAngle)) * bodyRadius * stretch;
        vec2 toSlot = slot - place.xy;
        vec2 cohesion = toSlot * (1.2 + 2.0 * parameterA());
        vec2 fromHeart = place.xy - heart;
        float crowd = exp(-dot(fromHeart, fromHeart) * 30.0);
        vec2 separation = normalize(fromHeart + 1e-4) * crowd * (0.6 + 1.4 * parameterB()) * (1.0 + 3.0 * k);
        vec2 wander = curlNoise(place.xy * 2.5 + t * 0.2) * 0.15;
        velocity.xy = mix(velocity.xy, cohesion + separation + wander, clamp(dt * 2.5, 0.0, 1.0));
        float speed = length(velocity.xy);
        if (speed > 1.6) velocity.xy *= 1.6 / speed;
        place += velocity * dt;
        brightness = 0.45 + 0.6 * b.z + 0.4 * beatFlash() + 0.3 * drives.x;
    } else if (code == worldEmbers) {
        // A rising vortex: embers climb and circle the celebration's column, cool as they rise.
        float spiral = 0.6 + 1.4 * parameterD();
        vec2 axis = vec2(0.25 * sin(t * 0.23) * a, 0.0);
        float dx = place.x - axis.x;
        float lift = 0.18 + 0.35 * (1.0 - parameterA() * 0.5) + 0.4 * b.x + 0.6 * k + 0.5 * drives.x;
        velocity.x = mix(velocity.x, -dx * 0.8 + sin(place.y * 4.0 * spiral + t * 1.5 + p.seed.x * 6.2831853) * 0.35 * spiral, clamp(dt * 2.0, 0.0, 1.0));
        velocity.y = mix(velocity.y, lift * (0.6 + 0.8 * p.seed.y), clamp(dt * 1.5, 0.0, 1.0));
        velocity.xy += curlNoise(place.xy * 3.0 + t * 0.3) * 0.1 * dt * (1.0 + 2.0 * b.z);
        place += velocity * dt;
        float cooling = clamp(age / life, 0.0, 1.0);
        // Ember fall: that share of the embers loses its lift as it cools and
        // drifts back down towards the fire.
        float falls = step(p.seed.y, 0.8 * emberFall());
        velocity.y -= falls * cooling * 1.6 * dt;
        // Afterglow holds a cooling ember's light; white heat whitens the
        // hottest and lifts their light; the mids make the embers flicker up.
        float glowing = pow(1.0 - cooling, 2.2 - 1.8 * emberAfterglow());
        float heat = whiteHeat() * (1.0 - cooling) * (1.0 - cooling);
        p.colour.rgb = mix(vec3(1.0, 0.55, 0.18), vec3(1.0, 0.93, 0.78), heat);
        brightness = glowing * (0.8 + 0.8 * b.w + 0.6 * onset() * step(0.7, p.seed.x)) * (0.75 + 0.45 * heat) *
                     (0.8 + 0.35 * b.y);
        if (age > life || place.y > 1.2) {
            vec4 r = particleRandom(index, 23u, p.seed.w + 1.0);
            Particle born = spawnParticle(index, r, p.seed.w + 1.0, code);
            place = born.position.xyz;
            velocity = born.velocity.xyz;
            life = born.velocity.w;
            age = 0.0;
            p.seed.w += 1.0;
        }
    } else if (code == worldGenesis) {
        // Three masses orbit the void; matter falls towards them, swings past
        // and gathers into discs. The flow field's eddies stir it; onsets ignite it.
        vec2 flow = flowAt(place.xy);
        float g = 0.05 + 0.25 * parameterE() + 0.15 * b.x + 0.2 * drives.y;
        vec2 pull = vec2(0.0);
        for (int m = 0; m < 3; ++m) {
            float phase = t * (0.07 + 0.03 * float(m)) + float(m) * 2.094;
            vec2 mass = vec2(cos(phase) * 0.7 * a, sin(phase * 1.3) * 0.5) * (0.6 + 0.4 * parameterA());
            vec2 d = mass - place.xy;
            float r2 = dot(d, d) + 0.02;
            pull += d * inversesqrt(r2) / r2 * g * (m == 0 ? 1.4 : 1.0);
        }
        velocity.xy += (pull + flow * 6.0 * parameterB()) * dt;
        velocity.xy -= normalize(place.xy + 1e-4) * k * 0.5;   // kicks blast the matter outwards
        velocity.xy *= exp(-0.25 * dt);
        float speed = length(velocity.xy);
        if (speed > 2.0) velocity.xy *= 2.0 / speed;
        place.xy += velocity.xy * dt;
        place.z = mix(place.z, 0.7 + 0.5 * p.seed.x, dt);
        brightness = (0.4 + 0.5 * min(speed, 1.5) + 2.0 * onset() * parameterC() * step(0.6, p.seed.y) + 0.4 * drives.w) *
                     (0.5 + 0.61 * genesisEnergy());
        if (abs(place.x) > a * 1.6 || abs(place.y) > 1.6) {
            vec4 r = particleRandom(index, 24u, p.seed.w + 1.0);
            Particle born = spawnParticle(index, r, p.seed.w + 1.0, code);
            place = born.position.xyz;
            velocity = born.velocity.xyz;
            p.seed.w += 1.0;
        }
    } else {
        // Molten overhang: lava hangs from the overhang, sagging slowly and
        // creeping along it, until it lets go (the more viscous, the later)
        // and falls as a drip carried by the lava flow field; impacts throw
        // spray up.
        vec2 flow = flowAt(place.xy);
        float viscosity = 0.4 + 1.2 * parameterD();
        bool hanging = p.seed.y <= 1.0 - 0.35 * parameterC() && age < life * (0.2 + 0.25 * p.seed.x) * viscosity;
        vec2 target = hanging ? vec2(flow.x * 0.8, -0.02 - 0.03 * b.x - 0.04 * drives.x)
                              : flow * 4.0 + vec2(0.05 * sin(place.y * 3.0 + t), -0.18 - 0.2 * b.x) / viscosity;
        // Turbulence stirs the falling lava in eddies of its own.
        if (!hanging) target += curlNoise(place.xy * 2.2 + t * 0.35) * 0.45 * parameterB();
        velocity.xy = mix(velocity.xy, target, clamp(dt * 1.5 / viscosity, 0.0, 1.0));
        bool spray = p.seed.y > 1.0 - 0.35 * parameterC();
        if (spray && (k > 0.5 || drives.x > 0.5) && place.y < -0.3) {
            velocity.xy = vec2((p.seed.x - 0.5) * 1.6, 1.0 + 1.4 * p.seed.x) * (0.6 + 0.6 * k);
        }
        velocity.y -= (spray && velocity.y > 0.0 ? 2.2 : 0.0) * dt;
        place += velocity * dt;
        if (place.y < -0.92 && velocity.y < 0.0) { place.y = -0.92; velocity.y *= -0.1; velocity.x *= 0.9; }
        brightness = (spray ? 1.0 : 0.6) * (0.7 + 0.5 * b.w + 0.3 * drives.x);
        if (age > life || abs(place.x) > a * 1.1) {
            vec4 r = particleRandom(index, 40u, p.seed.w + 1.0);
            Particle born = spawnParticle(index, r, p.seed.w + 1.0, code);
            place = born.position.xyz;
            velocity = born.velocity.xyz;
            life = born.velocity.w;
            age = 0.0;
            p.seed.w += 1.0;
        }
    }

    // Motion impulses of the controller (swells, shoves) push every world a little.
    velocity.xy += motionImpulses().xy * 0.02;
    float planar = length(velocity.xy);
    if (planar > 3.0) velocity.xy *= 3.0 / planar;
    p.position = vec4(place, age);
    p.velocity = vec4(velocity, life);
    p.colour.a = max(brightness, 0.0) * (0.7 + 0.3 * intensity());
    next[index] = p;
}
