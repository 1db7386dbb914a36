#version 450 core
// Reads an array of records from a storage block and writes, per record, its
// weight times its count into a result buffer.

layout(local_size_x = 4, local_size_y = 1, local_size_z = 1) in;

struct Record {
    vec4 weight;
    uint count;
};

layout(std430, binding = 0) readonly buffer Records {
    Record records[];
};

layout(std430, binding = 1) buffer Results {
    float results[];
};

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(records.length())) return;
    results[i] = records[i].weight.x * float(records[i].count);
}
