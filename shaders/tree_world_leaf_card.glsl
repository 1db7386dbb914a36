// Places one leaf card hung on a branch: `anchor` the stem's point, `normal`
// the card's facing, `size` its length. The card turns about its stem with the
// branch's flutter (the record's leaf deflection). Needs the branch records.

struct TreeCardVertex {
    vec3 world;
    vec3 normal;
    float along;
};

TreeCardVertex treePlaceCard(vec3 anchor, vec3 normal, float size, float flutter, int v, vec3 branchAxis)
{
    vec3 n = normalize(normal);
    vec3 up = normalize(branchAxis + vec3(0.0, 0.3, 0.0));
    vec3 along = normalize(up - n * dot(up, n) + vec3(1.0e-4, 0.0, 0.0));
    vec3 across = cross(n, along);
    // Flutter swings the card about its stem.
    float swing = flutter * 3.0;
    vec3 swungAcross = cos(swing) * across + sin(swing) * n;
    vec3 swungNormal = cross(along, swungAcross);
    vec2 p = treeLeafCardPoint(v);
    TreeCardVertex result;
    result.world = anchor + (swungAcross * p.x + along * p.y) * size;
    result.normal = -swungNormal;
    result.along = p.y;
    return result;
}
