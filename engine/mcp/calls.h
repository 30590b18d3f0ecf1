#pragma once
// Answering "tools/call": the tool's name picks one engine operation, the call's arguments
// become its arguments, and its JSON result (with any pictures or files) becomes an MCP tool
// result. Every failure is a tool result with "isError" true, so that the client always
// gets a readable answer.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace engine {

// Files up to this size are embedded in export_part's answer when asked.
inline constexpr std::uintmax_t kEmbeddingLimit = 4194304;

// The protocol version from which export_part's answer carries a resource link.
inline constexpr const char* kResourceLinkVersion = "2025-06-18";

// A text content item: a JSON string as it stands, anything else as compact JSON.
nlohmann::json text(const nlohmann::json& value);

// An image content item holding PNG bytes.
nlohmann::json image(const std::string& png);

// {"content": [...]} for tool `name` called with `arguments`; {"content": [one text item],
// "isError": true} when it fails. `protocolVersion` is the one negotiated at initialize.
nlohmann::json callTool(const std::string& name, const nlohmann::json& arguments,
                        const std::string& protocolVersion);

// A "tools/call" request's params: its "name" (a string, "" when absent) and "arguments"
// (an object, {} when absent) handed to callTool; params of the wrong shape fail the call.
nlohmann::json answerToolCall(const nlohmann::json& params, const std::string& protocolVersion);

}  // namespace engine
