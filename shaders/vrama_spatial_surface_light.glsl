// The light a scene-mesh surface of a spatial procedural world takes from the
// palette's sky and the sun, and the fog before it. The fragment stage lights
// every surface with it; the vertex stage of the transparency layers' threads
// lights their smooth sheets with it per vertex, so the many layers over
// each pixel do not repeat it per fragment.
// Needs vrama_spatial_surface_frame.glsl (and what it needs) first: the
// light reads the frame's values as the vertex stage worked them out.

// Whether the layered threads of `style` are broad, smooth sheets, lit per
// vertex as well as per fragment would light them: the aurora's curtains
// (styles 1 and 18). Round threads and tubes keep their sharp highlights
// per fragment.
bool spatialLitSheets(int style) { return style == 1 || style == 18; }

vec3 spatialAmbient(vec3 n)
{
    return mix(sfAmbientBelow.xyz, sfAmbientAbove.xyz, n.y * 0.5 + 0.5) + sfAmbientAround.xyz;
}

// `base` (colour parameter `colourW`) lit by the ambient light and the sun,
// seen by `visibility`, with the sun's highlight: `n` the unit normal turned
// to the eye, `toEye` the unit direction to it.
vec3 spatialSurfaceLight(vec3 n, vec3 toEye, vec3 base, float colourW, float visibility)
{
    float diffuse = max(dot(n, sfSun.xyz), 0.0) * sfSun.w * visibility;
    vec3 halfway = normalize(sfSun.xyz + toEye);
    float gloss = mix(8.0, 90.0, clamp(1.0 - colourW, 0.0, 1.0));
    float specular = pow(max(dot(n, halfway), 0.0), gloss) * visibility * (1.0 - colourW) * sfAmbientBelow.w;
    return base * (spatialAmbient(n) + vec3(1.0, 0.93, 0.82) * diffuse) + specular * vec3(0.9, 0.92, 1.0) * 0.6;
}

// How much fog lies between the eye and `world`, 0 … 1.
float spatialFog(vec3 world)
{
    float distance = length(world - sfEye.xyz);
    return clamp(1.0 - exp(-sfEye.w * distance), 0.0, 1.0);
}
