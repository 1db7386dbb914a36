#include "model/catalog/VisualDocument.h"

#include "model/catalog/VisualSystemCatalog.h"

#include <chrono>

namespace velorama {

VisualLayer VisualLayer::makeGenerated(const VisualSystemID& world, const std::string& name)
{
    VisualLayer layer;
    layer.id = Uuid::random();
    layer.name = name;
    layer.kind = VisualLayerKind::generated;
    layer.visualSystemID = world;
    layer.visualParameters = VisualSystemCatalog::defaultParameters(world);
    return layer;
}

VisualDocument VisualDocument::makeGenerated(const VisualSystemID& world, const std::string& name)
{

    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    VisualDocument document;
    document.id = Uuid::random();
    document.name = name;
    document.origin = VisualDocumentOrigin::builtIn;
    document.createdAt = now;
    document.modifiedAt = now;
    document.layers.push_back(VisualLayer::makeGenerated(world, name));
    return document;
}

} // namespace velorama
