#include "engine/activity/reader.h"

#include <climits>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/activity/session.h"
#include "engine/platform/files.h"
#include "engine/platform/process.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr std::size_t kSessionFileLimit = 1 << 20;

json parsedFile(const fs::path& path) {
    const auto text = platform::readSmallFile(path, kSessionFileLimit);
    if (!text) return json();
    return json::parse(*text, nullptr, false);
}

json liveSessions() {
    json sessions = json::array();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(sessionsFolder(), ec)) {
        const json record = parsedFile(entry.path());
        if (!record.is_object()) continue;
        const json pid = record.value("pid", json(0));
        const bool live = pid.is_number_integer() && pid.get<long long>() >= 1 && pid.get<long long>() <= INT_MAX &&
                          platform::processExists(pid.get<int>());
        if (live) {
            sessions.push_back(record);
        } else {
            fs::remove(entry.path(), ec);
        }
    }
    return sessions;
}

json lastAsk() {
    json ask = parsedFile(lastAskPath());
    return ask.is_discarded() ? json() : ask;
}

json latestEvents() {
    std::ifstream log(activityLogPath());
    std::deque<std::string> lines;
    for (std::string line; std::getline(log, line);) {
        lines.push_back(std::move(line));
        if (lines.size() > kLatestActivityLines) lines.pop_front();
    }
    json events = json::array();
    for (const auto& line : lines) {
        json entry = json::parse(line, nullptr, false);
        if (entry.is_object()) events.push_back(std::move(entry));
    }
    return events;
}

}  // namespace

json activityDocument() {
    return {{"sessions", liveSessions()}, {"last_ask", lastAsk()}, {"events", latestEvents()}};
}

}  // namespace engine
