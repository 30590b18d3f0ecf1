#pragma once
// What one build may spend: wall-clock time and solids. A part script that runs away (a
// module calling itself twice per level, patterns nested deep) is stopped with a message
// instead of taking the process's memory or holding it for minutes.

#include <chrono>
#include <cstddef>
#include <string>

namespace partlang {

// How long a build may run unless its caller says otherwise.
constexpr std::chrono::milliseconds kDefaultBuildTime{120000};
// How many solids one build may make, copies made by patterns and the module memo included.
constexpr std::size_t kMaxSolids = 10000;

class BuildBudget {
public:
    // The clock starts now.
    explicit BuildBudget(std::chrono::milliseconds timeLimit = kDefaultBuildTime);

    // Throws "the part took longer than N s to build" once the time is up.
    void checkTime() const;
    // When the time is up.
    std::chrono::steady_clock::time_point deadline() const { return deadline_; }
    // Counts `count` more solids made by `call`; throws before the build passes kMaxSolids.
    void spendSolids(std::size_t count, const std::string& call);

private:
    std::chrono::milliseconds limit_;
    std::chrono::steady_clock::time_point deadline_;
    std::size_t solids_ = 0;
};

}  // namespace partlang
