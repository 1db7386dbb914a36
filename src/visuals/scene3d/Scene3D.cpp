/*
 * Combines a camera's projection and view into one matrix that applies the view first.
 */
#include "visuals/scene3d/Scene3D.h"

namespace velorama {

Matrix4 Scene3DCamera::viewProjection() const
{
    // The projection divides by the aspect, so zero, negative or NaN becomes 1.
    const float safeAspect = aspect > 0.0f ? aspect : 1.0f;
    return Matrix4::perspective(fieldOfViewDegrees, safeAspect, nearZ, farZ) * Matrix4::lookAt(position, target, up);
}

} // namespace velorama
