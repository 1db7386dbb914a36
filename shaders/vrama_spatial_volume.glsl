// The box the spatial worlds' transported volume fills in the world, shared by
// the march (vrama_spatial_volume_march.glsl), its upsample and the pass that
// lights the volume once per texel (vrama_spatial_volume_light.comp): a nebula
// (style 3), mist (13), ink in dark liquid (14) or a supernova's shells (24).
// Needs the view block as `view`.

void volumeBox(int style, out vec3 centre, out vec3 halfSize)
{
    if (style == 13) { centre = vec3(0.0, 5.0, 42.0); halfSize = vec3(32.0, 9.0, 38.0); }
    else if (style == 14) { centre = vec3(0.0, 7.5, 26.0); halfSize = vec3(14.0, 7.0, 14.0); }
    else if (style == 24) { centre = vec3(0.0, 7.0, 76.0); halfSize = vec3(42.0, 28.0, 42.0); }
    else { centre = vec3(0.0, 9.0, 42.0); halfSize = vec3(30.0, 16.0, 34.0); }
}

// The distance along the view axis of the scene's stored `depth` (the view
// block's near and far planes); twice the far plane's where nothing was drawn
// but the sky, so a march there runs through the box.
float volumeViewDistance(float depth)
{
    float near = view[0].w, far = view[3].w;
    return depth >= 1.0 ? 2.0 * far : near * far / max(far - depth * (far - near), 1e-4);
}

vec4 finiteSample(vec4 v) { return any(isnan(v)) || any(isinf(v)) ? vec4(0.0) : v; }

// What a texel of density `density` with gradient `gradient` gives off per
// unit of its extinction: the accent where the medium is bare, else mostly the
// medium's own tint, brighter where its surface faces the sun.
vec3 volumeEmission(vec4 density, vec3 gradient, vec3 accent, vec3 sun)
{
    float amount = max(density.a, 0.0);
    float lit = 0.6 + 0.4 * clamp(dot(normalize(gradient + vec3(0.0, 1e-3, 0.0)), -sun) * 0.5 + 0.5, 0.0, 1.0);
    vec3 tint = density.rgb / max(amount, 1e-3);
    return mix(accent, clamp(tint, 0.0, 4.0), amount > 1e-3 ? 0.6 : 0.0) * lit;
}
