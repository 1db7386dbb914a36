/*
 * Turns a document into a snapshot of shared immutable records and back. `of` copies the plain
 * fields and builds each list against a neighbour, reusing its pointers where records are equal,
 * and the comparisons and `restoreInto` then take pointer identity as a quick proof that a record
 * is unchanged. The ten record lists go through the same few templates, so a new list in the
 * document needs a line in `of`, both comparisons, `restoreInto`, `document` and forEachRecord.
 */
#include "craft/store/CraftDocumentSnapshot.h"

namespace velorama {

namespace {

// Builds one list of pointers, matching records by position and not by id. Changing one record in
// place costs one copy, but inserting X before A and B compares X with A and A with B, so all
// three are copied when those differ. A null neighbour copies everything.
template <class T>
std::vector<std::shared_ptr<const T>> share(const std::vector<T>& records,
                                            const std::vector<std::shared_ptr<const T>>* neighbour)
{
    std::vector<std::shared_ptr<const T>> shared;
    shared.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        if (neighbour && i < neighbour->size() && *(*neighbour)[i] == records[i]) shared.push_back((*neighbour)[i]);
        else shared.push_back(std::make_shared<const T>(records[i]));
    }
    return shared;
}

template <class T>
bool sameRecords(const std::vector<std::shared_ptr<const T>>& a, const std::vector<std::shared_ptr<const T>>& b)
{
    return a == b;   // shared_ptr equality: the same records, not equal ones
}

// Tries the pointers first, so records two snapshots share cost no value comparison and only the
// differing positions are compared in depth.
template <class T>
bool equalRecords(const std::vector<std::shared_ptr<const T>>& a, const std::vector<std::shared_ptr<const T>>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !(*a[i] == *b[i])) return false;
    return true;
}

// Rewrites the positions where the two pointer lists differ and trusts `records` to match
// `current` elsewhere. From current [A, B] to target [A, B2, C] the list grows to three, A stays
// untouched, and B2 and C are copied in. A shorter target simply drops the tail.
template <class T>
void restore(std::vector<T>& records, const std::vector<std::shared_ptr<const T>>& target,
             const std::vector<std::shared_ptr<const T>>& current)
{
    records.resize(target.size());
    for (size_t i = 0; i < target.size(); ++i)
        if (i >= current.size() || target[i] != current[i]) records[i] = *target[i];
}

template <class T> std::vector<T> copied(const std::vector<std::shared_ptr<const T>>& shared)
{
    std::vector<T> records;
    records.reserve(shared.size());
    for (const auto& record : shared) records.push_back(*record);
    return records;
}

// The document's own values outside its record lists: a snapshot keeps them
// whole, in both directions.
void copyPlainFields(const CraftDocument& from, CraftDocument& to)
{
    // The fields are listed by hand. One missing here would keep its default value in every
    // snapshot, be left out of the comparisons and stay unchanged on restore.
    to.id = from.id;
    to.name = from.name;
    to.author = from.author;
    to.createdAt = from.createdAt;
    to.modifiedAt = from.modifiedAt;
    to.canvas = from.canvas;
    to.timeline.duration = from.timeline.duration;
    to.timeline.snappingEnabled = from.timeline.snappingEnabled;
    to.timeline.rippleEditingEnabled = from.timeline.rippleEditingEnabled;
    to.quality = from.quality;
}

} // namespace

CraftDocumentSnapshot CraftDocumentSnapshot::of(const CraftDocument& d, const CraftDocumentSnapshot* neighbour)
{
    CraftDocumentSnapshot s;
    // `d` is not assigned whole, because fields_ must keep its lists empty; otherwise each
    // snapshot would hold a second copy of the records.
    copyPlainFields(d, s.fields_);
    s.nodes_ = share(d.nodes, neighbour ? &neighbour->nodes_ : nullptr);
    s.connections_ = share(d.connections, neighbour ? &neighbour->connections_ : nullptr);
    s.media_ = share(d.media, neighbour ? &neighbour->media_ : nullptr);
    s.tracks_ = share(d.timeline.tracks, neighbour ? &neighbour->tracks_ : nullptr);
    s.clips_ = share(d.timeline.clips, neighbour ? &neighbour->clips_ : nullptr);
    s.mappings_ = share(d.choreography.mappings, neighbour ? &neighbour->mappings_ : nullptr);
    s.states_ = share(d.choreography.states, neighbour ? &neighbour->states_ : nullptr);
    s.macros_ = share(d.macros, neighbour ? &neighbour->macros_ : nullptr);
    s.animations_ = share(d.animations, neighbour ? &neighbour->animations_ : nullptr);
    s.motionPaths_ = share(d.motionPaths, neighbour ? &neighbour->motionPaths_ : nullptr);
    return s;
}

// Costs one pointer comparison per record at most. Two snapshots taken separately from equal,
// non-empty documents share no records and so give false here, while sameDocumentAs gives true.
bool CraftDocumentSnapshot::sharesAllOf(const CraftDocumentSnapshot& o) const
{
    return fields_ == o.fields_ && sameRecords(nodes_, o.nodes_) && sameRecords(connections_, o.connections_) &&
           sameRecords(media_, o.media_) && sameRecords(tracks_, o.tracks_) && sameRecords(clips_, o.clips_) &&
           sameRecords(mappings_, o.mappings_) && sameRecords(states_, o.states_) && sameRecords(macros_, o.macros_) &&
           sameRecords(animations_, o.animations_) && sameRecords(motionPaths_, o.motionPaths_);
}

bool CraftDocumentSnapshot::sameDocumentAs(const CraftDocumentSnapshot& o) const
{
    return fields_ == o.fields_ && equalRecords(nodes_, o.nodes_) && equalRecords(connections_, o.connections_) &&
           equalRecords(media_, o.media_) && equalRecords(tracks_, o.tracks_) && equalRecords(clips_, o.clips_) &&
           equalRecords(mappings_, o.mappings_) && equalRecords(states_, o.states_) &&
           equalRecords(macros_, o.macros_) && equalRecords(animations_, o.animations_) &&
           equalRecords(motionPaths_, o.motionPaths_);
}

// If `d` has moved on from `current`, positions the two snapshots share keep whatever `d` holds,
// and the result is a mixture of both states.
void CraftDocumentSnapshot::restoreInto(CraftDocument& d, const CraftDocumentSnapshot& current) const
{
    copyPlainFields(fields_, d);
    restore(d.nodes, nodes_, current.nodes_);
    restore(d.connections, connections_, current.connections_);
    restore(d.media, media_, current.media_);
    restore(d.timeline.tracks, tracks_, current.tracks_);
    restore(d.timeline.clips, clips_, current.clips_);
    restore(d.choreography.mappings, mappings_, current.mappings_);
    restore(d.choreography.states, states_, current.states_);
    restore(d.macros, macros_, current.macros_);
    restore(d.animations, animations_, current.animations_);
    restore(d.motionPaths, motionPaths_, current.motionPaths_);
}

// Copies every record, so the result can be edited without touching the records other snapshots
// share. It needs no current document, unlike restoreInto.
CraftDocument CraftDocumentSnapshot::document() const
{
    CraftDocument d = fields_;
    d.nodes = copied(nodes_);
    d.connections = copied(connections_);
    d.media = copied(media_);
    d.timeline.tracks = copied(tracks_);
    d.timeline.clips = copied(clips_);
    d.choreography.mappings = copied(mappings_);
    d.choreography.states = copied(states_);
    d.macros = copied(macros_);
    d.animations = copied(animations_);
    d.motionPaths = copied(motionPaths_);
    return d;
}

} // namespace velorama
