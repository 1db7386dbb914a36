// The cameras of a full-screen scene's pixel, from the bases its vertex
// stage passes (vrama_hf_camera_bases_out.glsl) and the eyes of lanes 5 and
// 7. Needs vrama_hf_camera.glsl first.

layout(location = 8) flat in vec3 hfCameraBases[6];

HfCamera hfPassedCamera()
{
    return HfCamera(hfCameraPosition.xyz, hfCameraBases[0], hfCameraBases[1], hfCameraBases[2]);
}

HfCamera hfPassedPreviousCamera()
{
    return HfCamera(hfPreviousCameraPosition.xyz, hfCameraBases[3], hfCameraBases[4], hfCameraBases[5]);
}
