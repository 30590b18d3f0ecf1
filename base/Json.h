#pragma once
// JSON as the engine writes it for machines: logs, protocol lines, API bodies.

#include <string>

#include <nlohmann/json.hpp>

namespace base {

// `value` as one line of compact JSON, UTF-8 unescaped; bytes that are not UTF-8 are
// replaced rather than failing the write.
inline std::string compactJson(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace base
