#pragma once
// What the MCP server writes about its connection, for the viewer to read (reader.h): an
// activity log of every request (activity.jsonl, rotated into activity.old.jsonl past 1 MiB),
// a session file per server process (sessions/PID.json: who is connected and what it last
// asked) and last-ask.json, the last tool call of any connection. All in the engine's home
// folder; nothing here ever fails a request: a write that fails is dropped.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace engine {

// Past this size the activity log moves to activity.old.jsonl before the next entry.
inline constexpr std::uintmax_t kActivityLogLimit = 1048576;

std::filesystem::path activityLogPath();
std::filesystem::path olderActivityLogPath();
std::filesystem::path sessionsFolder();
std::filesystem::path lastAskPath();

// One MCP server process's connection. The session file appears when the record is first
// saved (at initialize or the first tool call) and goes when the session is destroyed,
// which also logs {"phase": "closed"}.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The client that introduced itself at initialize; saves the record.
    void introduce(const std::string& client, const std::string& version);

    // Logs the start of request `seq` and notes when it started.
    void started(long long seq, const std::string& method, const nlohmann::json& params);

    // Logs the end of request `seq`; a tool call also becomes the last ask, in the record and
    // in last-ask.json. `isError`: the result's "isError", or an error answer.
    void finished(long long seq, const std::string& method, const nlohmann::json& params,
                  const nlohmann::json& result, bool isError);

    // Adds "pid", "client" and "t" and appends the entry to the activity log.
    void log(nlohmann::json entry);

    // Writes the record to sessions/PID.json.
    void save();

    const nlohmann::json& record() const { return record_; }
    std::filesystem::path path() const;

private:
    std::string client() const;
    void recordLastAsk(const nlohmann::json& params, const nlohmann::json& end);

    int pid_;
    std::map<long long, long long> startTimes_;
    nlohmann::json record_;
};

}  // namespace engine
