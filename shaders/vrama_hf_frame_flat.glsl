// The qualifier of the values a full-screen scene's vertex stage works out
// once a frame and passes flat to every pixel: `flat out` in the vertex stage,
// which defines VRAMA_HF_FRAME_OUT before including, `flat in` in the pixels.

#ifdef VRAMA_HF_FRAME_OUT
#define HF_FRAME_FLAT flat out
#else
#define HF_FRAME_FLAT flat in
#endif
