// The force bus as a simulation kernel reads it. The kernels are shared with
// the hybrid media and the scene augmentation, which bind their records as a
// storage buffer, some fewer than twelve. A high-fidelity world's own copy of
// a kernel (compiled for its world, VRAMA_STYLE), a spatial world's copy of
// the volume transport and the scene augmentation's (the first world's
// copy), read a bus of all twelve records from uniforms 2, where their
// passes bind it as well:
// a software rasteriser reads a uniform block once for a batch of threads, a
// storage buffer thread by thread (there, most of a pass's time). A kernel
// defines VRAMA_HF_FORCE_STORAGE_BINDING and includes vrama_hf_uniforms.glsl
// before this file.

layout(std430, binding = VRAMA_HF_FORCE_STORAGE_BINDING) readonly buffer Forces { vec4 forces[]; };

#ifdef VRAMA_STYLE
layout(std140, binding = 2) uniform HfForceRecords { vec4 hfForceRecords[hfForceCapacity * 3u]; };
uint hfBoundForceVec4s() { return hfForceCapacity * 3u; }
vec4 hfForceRecord(uint index) { return hfForceRecords[index]; }
#else
uint hfBoundForceVec4s() { return uint(forces.length()); }
// A place past a shorter binding reads its last vec4 (a read past it is
// undefined in GL); the records there are past the count and never used.
vec4 hfForceRecord(uint index) { return forces[min(index, max(uint(forces.length()), 1u) - 1u)]; }
#endif
