#pragma once
// The MCP server: JSON-RPC 2.0 over standard input and output, one message a line, for an AI
// client. It answers initialize, ping, tools/list and tools/call, one request at a time in
// the order they come, and logs each request and its outcome (engine/activity).

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/activity/session.h"

namespace engine {

// The protocol version assumed for a client that names none.
inline constexpr const char* kDefaultProtocolVersion = "2025-06-18";

// Messages nested deeper than this are refused rather than read: nothing the server answers
// needs more, and their depth would otherwise reach into the stack.
inline constexpr int kMaxMessageDepth = 256;

// What one connection has said so far, and how each line of input is answered.
class McpServer {
public:
    explicit McpServer(Session& session) : session_(session) {}

    // The response to one line of input, or nothing for a blank line or a notification.
    // Never throws: a request that fails is answered with a JSON-RPC error.
    std::optional<nlohmann::json> answer(const std::string& line);

private:
    nlohmann::json respond(const nlohmann::json& id, const nlohmann::json& message, bool tooDeep);
    nlohmann::json initialize(const nlohmann::json& params);

    Session& session_;
    long long sequence_ = 0;
    std::string protocolVersion_ = kDefaultProtocolVersion;
};

// Serves MCP on standard input and output until input ends; returns 0, the exit status.
int serveMcp();

}  // namespace engine
