#pragma once

// A node of a 2-D scene's node tree: a name, a place relative to its parent
// (position, then z-rotation in radians counter-clockwise, then x and y
// scale), an alpha that multiplies down the tree, a hidden flag that hides
// the node with everything below it, and children. A sprite node also draws a
// texture of premultiplied colour as a rectangle of its size, placed so that
// its anchor point (fractions of the size, from the bottom-left) lies on the
// node's position.
//
// Tree nodes draw above a scene's shape nodes, ordered by their z (each node's
// own z added to its parent's); ties keep tree order, parents before their
// children. Main thread (the render thread) only.

#include "visuals/scene2d/ShapeNode.h"

#include <memory>
#include <string>
#include <vector>

namespace velorama {

namespace gpu {
class Texture;
}

class SceneNode {
public:
    SceneNode() = default;
    virtual ~SceneNode();
    SceneNode(const SceneNode&) = delete;
    SceneNode& operator=(const SceneNode&) = delete;

    // Adds `child` last, taking it from any earlier parent first.
    void addChild(const std::shared_ptr<SceneNode>& child);
    void removeFromParent();
    void removeAllChildren();
    const std::vector<std::shared_ptr<SceneNode>>& children() const { return children_; }
    SceneNode* parent() const { return parent_; }
    // The first direct child with this name, or null.
    std::shared_ptr<SceneNode> childNamed(const std::string& name) const;

    std::string name;
    ScenePoint position;
    double zPosition = 0.0;
    double zRotation = 0.0;
    double xScale = 1.0;
    double yScale = 1.0;
    double alpha = 1.0;
    bool hidden = false;

private:
    SceneNode* parent_ = nullptr;
    std::vector<std::shared_ptr<SceneNode>> children_;
};

class SpriteNode : public SceneNode {
public:
    // Without a texture the sprite draws nothing.
    std::shared_ptr<gpu::Texture> texture;
    double width = 0.0;
    double height = 0.0;
    ScenePoint anchorPoint{0.5, 0.5};
};

} // namespace velorama
