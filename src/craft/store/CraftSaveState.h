#pragma once

// Where the open Craft document stands against its saved file.

#include <string>

namespace velorama {

struct CraftSaveState {
    enum class Kind { clean, modified, saving, saved, failed };

    Kind kind = Kind::clean;
    std::string message;  // only for `failed`

    static CraftSaveState clean() { return {Kind::clean, {}}; }
    static CraftSaveState modified() { return {Kind::modified, {}}; }
    static CraftSaveState saving() { return {Kind::saving, {}}; }
    static CraftSaveState saved() { return {Kind::saved, {}}; }
    static CraftSaveState failed(std::string message) { return {Kind::failed, std::move(message)}; }

    friend bool operator==(const CraftSaveState&, const CraftSaveState&) = default;
};

} // namespace velorama
