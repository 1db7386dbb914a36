/*
 * Creates circle and path nodes and stores a path node's points.
 */
#include "visuals/scene2d/ShapeNode.h"

namespace velorama {

std::shared_ptr<ShapeNode> ShapeNode::circle(double radius)
{
    // std::make_shared cannot reach the private constructor, so the node is allocated with new.
    return std::shared_ptr<ShapeNode>(new ShapeNode(Shape::circle, radius));
}

std::shared_ptr<ShapeNode> ShapeNode::path()
{
    return std::shared_ptr<ShapeNode>(new ShapeNode(Shape::path, 0.0));
}

void ShapeNode::setPath(std::span<const ScenePoint> points, bool closed)
{
    points_.assign(points.begin(), points.end());
    closed_ = closed;
    hasPath_ = true;
}

} // namespace velorama
