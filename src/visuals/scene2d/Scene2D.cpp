/*
 * Keeps the scene's size and its list of shape nodes; null nodes are dropped, so the list holds
 * none.
 */
#include "visuals/scene2d/Scene2D.h"

namespace velorama {

Scene2D::Scene2D(double width, double height) : width_(width), height_(height) {}

Scene2D::~Scene2D() = default;

void Scene2D::setSize(double width, double height)
{
    width_ = width;
    height_ = height;
}

void Scene2D::addChild(std::shared_ptr<ShapeNode> node)
{
    if (node) children_.push_back(std::move(node));
}

} // namespace velorama
