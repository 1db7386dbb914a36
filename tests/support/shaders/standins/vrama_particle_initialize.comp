#version 450 core
// Test stand-in: a kernel with the system's 16 x 16 groups that writes nothing
// but compiles, so tests can build pipelines before the real kernel exists.
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;
void main() {}
