// The sourced mesh layer over a world's own colour. The layer is
// premultiplied by its alpha and clear where it drew nothing; a frame whose
// detail turns supporting objects off (material w 0) shows the world alone.

vec3 overSourceLayer(vec3 world, vec4 layer, float supportingObjects)
{
    float shown = step(0.5, supportingObjects);
    return world * (1.0 - clamp(layer.a, 0.0, 1.0) * shown) + max(layer.rgb, vec3(0.0)) * shown;
}
