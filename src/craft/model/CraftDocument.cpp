/*
 * Creates new documents, compares them and converts them to and from JSON text. Decoding parses
 * the whole text into a JSON tree, then fills the record member by member through each type's own
 * reader; a single bad member throws and no document is returned. Decoding does not call
 * normalize, so a caller that depends on the document's limits has to do so itself.
 */
#include "craft/model/CraftDocument.h"

#include "craft/model/CraftEquality.h"
#include "platform/Localization.h"

namespace velorama {

CraftDocument CraftDocument::make()
{
    CraftDocument document;
    document.id = Uuid::random();
    // The name is localized once and stored as ordinary text, so a later change of language does
    // not alter it.
    document.name = localized(untitledName);
    document.createdAt = craftDate::now();
    // Copied, not read from the clock again, since a second reading could fall in the next second
    // and make a new document look modified.
    document.modifiedAt = document.createdAt;
    document.timeline = CraftTimeline::makeDefault();
    document.choreography = CraftChoreography::makeDefault();
    return document;
}

// Lists compare element by element, so the same nodes in another order count as a difference. Both
// dates take part too: documents that differ only in modifiedAt are unequal.
bool operator==(const CraftDocument& a, const CraftDocument& b)
{
    return a.id == b.id && craftTextEqual(a.name, b.name) && craftTextEqual(a.author, b.author) &&
           a.createdAt == b.createdAt && a.modifiedAt == b.modifiedAt && a.canvas == b.canvas && a.nodes == b.nodes &&
           a.connections == b.connections && a.media == b.media && a.timeline == b.timeline &&
           a.choreography == b.choreography && a.macros == b.macros && a.animations == b.animations &&
           a.motionPaths == b.motionPaths && a.quality == b.quality;
}

void writeJson(JsonWriter& w, const CraftDocument& d)
{
    w.beginObject();
    craft::writeUuid(w, "id", d.id);
    w.key("name");
    w.string(d.name);
    if (d.author) {
        w.key("author");
        w.string(*d.author);
    }
    w.key("createdAt");
    w.string(craftDate::format(d.createdAt));
    w.key("modifiedAt");
    w.string(craftDate::format(d.modifiedAt));
    w.key("canvas");
    writeJson(w, d.canvas);
    craft::writeRecords(w, "nodes", d.nodes);
    craft::writeRecords(w, "connections", d.connections);
    craft::writeRecords(w, "media", d.media);
    w.key("timeline");
    writeJson(w, d.timeline);
    w.key("choreography");
    writeJson(w, d.choreography);
    craft::writeRecords(w, "macros", d.macros);
    craft::writeRecords(w, "animations", d.animations);
    craft::writeRecords(w, "motionPaths", d.motionPaths);
    w.key("quality");
    writeJson(w, d.quality);
    w.endObject();
}

// Every member except author is required, lists included: an empty document must carry "macros" as
// an empty array, and leaving the key out fails the read.
void from_json(const Json& j, CraftDocument& d)
{
    // decodeRecord does not check the kind of value it is given, so this is what stops text whose
    // top level is an array or a number.
    if (!j.is_object()) throw DecodingError("document: expected an object");
    d.id = craft::requireUuid(j, "id");
    d.name = json::requireString(j, "name");
    d.author = json::optionalString(j, "author");
    d.createdAt = craftDate::parse(json::requireString(j, "createdAt"));
    d.modifiedAt = craftDate::parse(json::requireString(j, "modifiedAt"));
    d.canvas = craft::requireRecord<CraftCanvas>(j, "canvas");
    d.nodes = craft::requireRecords<CraftNode>(j, "nodes");
    d.connections = craft::requireRecords<CraftConnection>(j, "connections");
    d.media = craft::requireRecords<CraftMediaAsset>(j, "media");
    d.timeline = craft::requireRecord<CraftTimeline>(j, "timeline");
    d.choreography = craft::requireRecord<CraftChoreography>(j, "choreography");
    d.macros = craft::requireRecords<CraftMacro>(j, "macros");
    d.animations = craft::requireRecords<CraftAnimationTrack>(j, "animations");
    d.motionPaths = craft::requireRecords<CraftMotionPath>(j, "motionPaths");
    d.quality = craft::requireRecord<CraftQualityProfile>(j, "quality");
}

std::string encodeCraftDocument(const CraftDocument& document)
{
    JsonWriter writer(4096);
    writeJson(writer, document);
    return writer.take();
}

CraftDocument decodeCraftDocument(std::string_view text)
{
    return craft::decodeRecord<CraftDocument>(craft::parseJsonText(text));
}

} // namespace velorama
