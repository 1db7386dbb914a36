// What the sourced layer's two stages share: the 80-byte record of the draw
// (bound at 1 for the vertex stage and at 16 for the fragment stage) and the
// names of its lanes.

struct SourceLayerRecord {
    vec4 driveAndBands;   // a (the caller's drive), bands b.x b.y b.z (low, mid, high)
    vec4 frame;           // width / height, layer style, travel c, journey d
    vec4 event;           // e: x event strength, y its age, z w the caller's
    vec4 part;            // part scale, part kind, instance count, 0
    vec4 partCenter;      // the part's centre in its model, 0
};

// Layer styles: 0 grass, 1 seabed, 2 orbiting fish, 3 to 6 encounter rocks
// (black mercury, event horizon, obsidian dunes, molten overhang).
// Part kinds: 0 seabed rock, 1 grass, 2 fish, 3 encounter rock, 4 statue.

float layerHash(float n) { return fract(sin(n * 12.9898 + 4.1414) * 43758.5453); }
