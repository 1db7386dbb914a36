#pragma once

// A 2-D scene: a size in scene units with the origin at the bottom-left and y
// up, a background colour, a scale mode and the shape nodes it draws. A
// renderer calls update(currentTime) once per frame before it draws; scenes
// override it to move their nodes. Nothing else runs by itself: there are no
// actions, so `speed` is only stored for whoever reads it.

#include "visuals/scene2d/SceneColor.h"
#include "visuals/scene2d/SceneNode.h"
#include "visuals/scene2d/ShapeNode.h"

#include <memory>
#include <vector>

namespace velorama {

enum class SceneScaleMode {
    aspectFill,   // the scene keeps its size and covers the viewport, centred, cropping the overflow
    resizeFill,   // the scene takes the size of the viewport it is rendered into
};

class Scene2D {
public:
    Scene2D(double width, double height);
    virtual ~Scene2D();
    Scene2D(const Scene2D&) = delete;
    Scene2D& operator=(const Scene2D&) = delete;

    double width() const { return width_; }
    double height() const { return height_; }
    void setSize(double width, double height);

    // Children draw in z order, ties in the order they were added.
    void addChild(std::shared_ptr<ShapeNode> node);
    const std::vector<std::shared_ptr<ShapeNode>>& children() const { return children_; }

    // The root of the node tree (no transform of its own); its children are
    // drawn after every shape node.
    SceneNode& nodeTree() { return *nodeTree_; }
    const SceneNode& nodeTree() const { return *nodeTree_; }
    void addNode(const std::shared_ptr<SceneNode>& node) { nodeTree_->addChild(node); }

    // The per-frame update callback, with the renderer's current time in seconds.
    virtual void update(double currentTime) { (void)currentTime; }

    SceneColor backgroundColor{0.0f, 0.0f, 0.0f, 1.0f};
    SceneScaleMode scaleMode = SceneScaleMode::aspectFill;
    double speed = 1.0;

private:
    double width_;
    double height_;
    std::vector<std::shared_ptr<ShapeNode>> children_;
    std::shared_ptr<SceneNode> nodeTree_ = std::make_shared<SceneNode>();
};

} // namespace velorama
