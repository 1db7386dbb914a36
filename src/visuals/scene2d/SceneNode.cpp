/*
 * Keeps both directions of the tree's links in step: children_ owns the children through shared
 * pointers, while parent_ is a plain back pointer, cleared whenever the link is cut.
 */
#include "visuals/scene2d/SceneNode.h"

#include <algorithm>

namespace velorama {

SceneNode::~SceneNode()
{
    // A child that is also held elsewhere outlives this node, so its back pointer must not dangle.
    for (auto& child : children_) child->parent_ = nullptr;
}

void SceneNode::addChild(const std::shared_ptr<SceneNode>& child)
{
    if (!child || child.get() == this) return;
    const std::shared_ptr<SceneNode> keep = child;   // the old parent may hold the last reference
    keep->removeFromParent();
    keep->parent_ = this;
    children_.push_back(keep);
}

void SceneNode::removeFromParent()
{
    SceneNode* parent = parent_;
    if (!parent) return;
    // Cleared before the erase, which may drop the last reference and destroy this node.
    parent_ = nullptr;
    auto& siblings = parent->children_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [this](const auto& n) { return n.get() == this; }),
                   siblings.end());
}

void SceneNode::removeAllChildren()
{
    for (auto& child : children_) child->parent_ = nullptr;
    children_.clear();
}

std::shared_ptr<SceneNode> SceneNode::childNamed(const std::string& wanted) const
{
    for (const auto& child : children_)
        if (child->name == wanted) return child;
    return nullptr;
}

} // namespace velorama
