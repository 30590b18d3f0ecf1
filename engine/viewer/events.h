#pragma once
// The viewer's event stream: tells the page when the build history or the activity log
// changed, by watching the two files' stamps (size and modification time), never their
// contents.

#include <filesystem>
#include <string>

namespace engine {

// "SIZE:MTIME" of the file, "0:0" when it is missing or unreadable.
std::string fileStampText(const std::filesystem::path& path);

// One connection's view of the two files.
class EventStream {
public:
    EventStream();

    // The next chunk to send: an event for each file whose stamp changed since the last
    // call (both on the first call), a keep-alive comment on every 30th quiet call, else "".
    std::string next();

private:
    std::filesystem::path historyFile_, activityFile_;
    std::string history_, activity_;
    int idle_ = 0;
};

}  // namespace engine
