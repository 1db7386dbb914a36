// For a full-screen scene's vertex stage: the bases of this frame's and the
// previous frame's camera, passed flat to every pixel
// (vrama_hf_camera_bases_in.glsl), which would otherwise build both, with
// their normalisations and trigonometry, pixel by pixel. Needs
// vrama_hf_camera.glsl first.

layout(location = 8) flat out vec3 hfCameraBases[6];

void hfPassCameraBases()
{
    HfCamera now = hfCamera(), before = hfPreviousCamera();
    hfCameraBases = vec3[6](now.right, now.up, now.forward, before.right, before.up, before.forward);
}
