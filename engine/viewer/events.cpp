#include "engine/viewer/events.h"

#include "engine/activity/session.h"
#include "engine/platform/files.h"
#include "engine/tools/history.h"

namespace engine {
namespace {

constexpr int kQuietRoundsBeforeKeepAlive = 28;

// Adds an event for `name` to `chunk` when the stamp differs from the last one sent.
bool noteChange(const std::string& name, const std::string& stamp, std::string& last, std::string& chunk) {
    if (stamp == last) return false;
    last = stamp;
    chunk += "event: " + name + "\ndata: " + stamp + "\n\n";
    return true;
}

}  // namespace

std::string fileStampText(const std::filesystem::path& path) {
    const auto stamp = platform::fileStamp(path);
    if (!stamp) return "0:0";
    return std::to_string(stamp->size) + ":" + std::to_string(stamp->modifiedNs);
}

EventStream::EventStream() : historyFile_(historyPath()), activityFile_(activityLogPath()) {}

std::string EventStream::next() {
    std::string chunk;
    const bool historyChanged = noteChange("history", fileStampText(historyFile_), history_, chunk);
    const bool activityChanged = noteChange("activity", fileStampText(activityFile_), activity_, chunk);
    if (historyChanged || activityChanged) {
        idle_ = 0;
    } else if (idle_++ > kQuietRoundsBeforeKeepAlive) {
        chunk = ": still here\n\n";
        idle_ = 0;
    }
    return chunk;
}

}  // namespace engine
