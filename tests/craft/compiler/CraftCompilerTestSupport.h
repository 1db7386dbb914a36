/*
 * Builds small node graphs in memory and turns a compile into an optional error, so that a test
 * can state a graph in a few lines and compare the outcome as a value.
 */
#pragma once

// Small document builders for the Craft compiler tests.

#include "craft/compiler/CraftCompiler.h"
#include "craft/model/CraftError.h"

#include "craft/model/CraftPorts.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include <initializer_list>
#include <string>

namespace velorama::crafttest {

inline CraftDocument documentWith(std::initializer_list<CraftNodeKind> kinds)
{
    CraftDocument document = CraftDocument::make();
    for (CraftNodeKind kind : kinds) {
        document.nodes.push_back(CraftNode::make(kind));
    }
    return document;
}

// Both positions must already exist in the document, as they are not checked. Ports are not
// checked either, so invalid connections can be built too.
inline void connect(CraftDocument& document, size_t from, std::string fromPort, size_t to, std::string toPort)
{
    document.connections.push_back(CraftConnection{Uuid::random(), {document.nodes[from].id, std::move(fromPort)},
                                                   {document.nodes[to].id, std::move(toPort)}});
}

// The error a compile throws, or nothing when it compiles.
inline std::optional<CraftError> compileError(const CraftDocument& document)
{
    // Only a CraftError becomes a result; any other exception passes through and fails the test.
    try {
        craftCompiler::compile(document, 1);
        return std::nullopt;
    } catch (const CraftError& error) {
        return error;
    }
}

} // namespace velorama::crafttest
