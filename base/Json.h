#pragma once
// JSON as the engine writes it for machines (logs, protocol lines, API bodies), and reads
// it from records.

#include <string>

#include <nlohmann/json.hpp>

namespace base {

// `value` as one line of compact JSON, UTF-8 unescaped; bytes that are not UTF-8 are
// replaced rather than failing the write.
inline std::string compactJson(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The text member `key` of an object, or "" when it has none or it is not text.
inline std::string textOf(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return "";
    auto member = object.find(key);
    return member != object.end() && member->is_string() ? member->get<std::string>() : "";
}

}  // namespace base
