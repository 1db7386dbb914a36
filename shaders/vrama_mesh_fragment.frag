#version 450 core
// The indexed mesh lit by its normals: a key light from above, a cool fill,
// a highlight and a rim that brightens with the bass and the kick, over the
// colours of its vertices. Opaque: the composite lays it over the world.

#include "vrama_procedural_uniforms.glsl"

layout(location = 0) in vec3 viewNormal;
layout(location = 1) in vec3 viewPosition;
layout(location = 2) in vec4 vertexColor;
layout(location = 0) out vec4 color;

void main()
{
    vec3 n = dot(viewNormal, viewNormal) > 1e-12 ? normalize(viewNormal) : vec3(0.0, 0.0, 1.0);
    if (!gl_FrontFacing) n = -n;
    vec3 toEye = normalize(-viewPosition);
    const vec3 key = normalize(vec3(0.45, 0.8, 0.4));
    float diffuse = max(dot(n, key), 0.0);
    float fill = 0.5 + 0.5 * n.y;
    float highlight = pow(max(dot(reflect(-key, n), toEye), 0.0), 24.0);
    float rim = pow(clamp(1.0 - dot(n, toEye), 0.0, 1.0), 3.0);
    vec4 b = bands();
    vec3 base = clamp(vertexColor.rgb, 0.0, 4.0);
    vec3 rimColor = mix(base, vec3(0.55, 0.8, 1.0), 0.5);
    vec3 lit = base * (0.16 + 0.22 * fill * vec3(0.8, 0.9, 1.1) + 0.85 * diffuse)
             + vec3(0.35) * highlight
             + rimColor * rim * (0.25 + 0.6 * b.x + 0.7 * kick());
    color = vec4(lit, 1.0);
}
