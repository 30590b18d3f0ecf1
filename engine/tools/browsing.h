#pragma once
// Browsing the catalogue for an AI client: an overview of every category and its types, one
// category with a picture of each type, one type in full with three views, or a word search
// over every type.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine {

struct Picture {
    std::string caption;
    std::string png;
};

// The answer: a document, and pictures in the order the document lists their types.
struct Browsed {
    nlohmann::json document;
    std::vector<Picture> pictures;
};

// Any argument may be empty: all empty gives the overview; a query (or a type alone)
// searches; a category lists its types, or one type in full when `type` is given.
Browsed browseParts(const std::string& category, const std::string& type, const std::string& query);

}  // namespace engine
