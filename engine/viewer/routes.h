#pragma once
// The viewer's routes: the page, its files and the API under /api.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <httplib.h>

namespace engine {

// Raised once, when the server is to stop; long-running answers (event streams) wait on it.
class StopSignal {
public:
    void raise();
    bool raised() const;
    // Waits at most `duration`; true when the signal was raised.
    bool waitFor(std::chrono::milliseconds duration) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool raised_ = false;
};

void addRoutes(httplib::Server& server, const std::filesystem::path& folder, const StopSignal& stop);

}  // namespace engine
