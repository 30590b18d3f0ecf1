#pragma once

#include <map>
#include <string>

namespace partlang {

// One declared part parameter, as the script engine reads it from an @parameter
// annotation: its name, its kind word and every `key = value;` of its braces as text.
struct ParameterInfo {
    std::string name;
    std::string type;
    std::map<std::string, std::string> properties;

    bool has(const std::string& tag) const { return properties.count(tag) != 0; }
    // The property's text, or "" when absent.
    std::string get(const std::string& tag) const {
        auto found = properties.find(tag);
        return found == properties.end() ? std::string() : found->second;
    }
};

}  // namespace partlang
