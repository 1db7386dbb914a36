// One persistent plasma tracer: 64 bytes, four vec4s.
//   head     xy position in scene units (x scaled by the aspect), zw the position one step back
//   motion   xy velocity (scene units per second), z age in seconds, w lifetime in seconds
//   charge   x brightness 0…1, y hue 0…1, z width, w the branch it belongs to
//   seed     x a per-tracer random value, y respawn count, z w unused

struct PlasmaTracer {
    vec4 head;
    vec4 motion;
    vec4 charge;
    vec4 seed;
};
