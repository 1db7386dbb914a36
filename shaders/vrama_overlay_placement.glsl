// Where a layer of a Custom Visual lies on the canvas (fractions, y from the
// top): its anchor lands at the position, it is turned clockwise about the
// anchor in units of the canvas height (so a turned layer keeps its shape on
// a wide canvas), its content box is scaled, and the crop edges cut away
// fractions of the content.

layout(std140, binding = 1) uniform Geometry { vec4 geometry; };     // position x, y; content width, height
layout(std140, binding = 2) uniform Transform { vec4 transform; };   // cos, sin, anchor x, anchor y
layout(std140, binding = 3) uniform Edges { vec4 edges; };           // crop left, top, right, bottom
// opacity; source is the world image; aspect; 1 when the target's blending
// finishes the layer, 0 when the draw reads the composite so far itself
layout(std140, binding = 4) uniform Layer { vec4 layer; };

float canvasAspect() { return layer.z > 0.0 ? layer.z : 1.0; }

// From a canvas position to the layer's content, (0, 0) at its top-left corner.
vec2 contentAt(vec2 canvas)
{
    float aspect = canvasAspect();
    vec2 d = (canvas - geometry.xy) * vec2(aspect, 1.0);
    float c = transform.x, s = transform.y;
    vec2 local = vec2(c * d.x + s * d.y, -s * d.x + c * d.y);   // undo the clockwise turn
    local.x /= aspect;
    return local / geometry.zw + transform.zw;
}

// The inverse: from the content to the canvas.
vec2 canvasAt(vec2 content)
{
    float aspect = canvasAspect();
    vec2 local = (content - transform.zw) * geometry.zw;
    local.x *= aspect;
    float c = transform.x, s = transform.y;
    vec2 d = vec2(c * local.x - s * local.y, s * local.x + c * local.y);
    return d / vec2(aspect, 1.0) + geometry.xy;
}

vec2 keptLowEdge() { return clamp(edges.xy, 0.0, 0.99); }
vec2 keptHighEdge() { return 1.0 - clamp(edges.zw, 0.0, 0.99); }
