#pragma once

// A shape in a 2-D scene: a circle of a radius, or a path of points (open or
// closed) that may be replaced every frame. A path node draws nothing until its
// first path is set.
//
// Geometry is in the node's own coordinates: the node's uniform scale, then its
// z-rotation (radians, counter-clockwise) about its position, then its position
// place it in the scene. The scale also widens strokes and glows, as it does
// the shape. `alpha` multiplies the alpha of both colours.
//
// Draw order is z-position, lowest first; nodes of equal z draw in the order
// they were added to the scene. Within a node the fill is drawn first, then the
// glow halo, then the stroke, all with the node's blend mode.

#include "visuals/scene2d/SceneColor.h"

#include <memory>
#include <span>
#include <vector>

namespace velorama {

struct ScenePoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const ScenePoint&) const = default;
};

enum class SceneBlendMode {
    alpha,   // source over destination by the source's alpha
    add,     // source, weighted by its alpha, added to the destination
};

class ShapeNode {
public:
    enum class Shape { circle, path };

    static std::shared_ptr<ShapeNode> circle(double radius);
    // A path node with no path yet.
    static std::shared_ptr<ShapeNode> path();

    Shape shape() const { return shape_; }
    double radius() const { return radius_; }

    // Replaces the path with a copy of `points`. The node keeps its storage, so
    // a path of no more points than before allocates nothing.
    void setPath(std::span<const ScenePoint> points, bool closed);
    bool hasPath() const { return hasPath_; }
    std::span<const ScenePoint> pathPoints() const { return points_; }
    bool isPathClosed() const { return closed_; }

    SceneColor fillColor = SceneColor::clear();
    SceneColor strokeColor = SceneColor::white();
    double lineWidth = 1.0;   // scene units
    double glowWidth = 0.0;   // scene units on each side of the stroke
    SceneBlendMode blendMode = SceneBlendMode::alpha;
    ScenePoint position;
    double zPosition = 0.0;
    double scale = 1.0;
    double zRotation = 0.0;
    double alpha = 1.0;

private:
    ShapeNode(Shape shape, double radius) : shape_(shape), radius_(radius) {}

    Shape shape_;
    double radius_;
    std::vector<ScenePoint> points_;
    bool closed_ = false;
    bool hasPath_ = false;
};

} // namespace velorama
