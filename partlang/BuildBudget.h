#pragma once
// What one build may spend: wall-clock time, memory and solids. A part script that runs
// away (a module calling itself twice per level, patterns nested deep, one huge boolean)
// is stopped with a message instead of taking the process's memory or holding it for
// minutes.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace partlang {

// How long a build may run unless its caller says otherwise.
constexpr std::chrono::milliseconds kDefaultBuildTime{120000};
// How many solids one build may make, copies made by patterns and the module memo included.
constexpr std::size_t kMaxSolids = 10000;

// The bytes of memory the process holds now.
using MemoryGauge = std::function<std::size_t()>;

class BuildBudget {
public:
    // The clock starts now. With a gauge, the build may make the process hold at most
    // `memoryLimit` bytes more than it holds now.
    explicit BuildBudget(std::chrono::milliseconds timeLimit = kDefaultBuildTime, std::size_t memoryLimit = 0,
                         MemoryGauge gauge = {});

    // Throws "the part took longer than N s to build" once the time is up, or "the part took
    // more than N MB of memory to build" once the memory is spent.
    void check() const;
    // Whether the time or memory is spent; cheap enough to be asked all the time, from any
    // thread (the gauge is read at most every 50 ms).
    bool spent() const;
    // Counts `count` more solids made by `call`; throws before the build passes kMaxSolids.
    void spendSolids(std::size_t count, const std::string& call);

private:
    bool overMemory() const;

    std::chrono::milliseconds limit_;
    std::chrono::steady_clock::time_point deadline_;
    std::size_t memoryLimit_;
    MemoryGauge gauge_;
    std::size_t memoryAtStart_ = 0;
    mutable std::atomic<long long> gaugeReadAt_{0};  // steady clock, in nanoseconds
    mutable std::atomic<bool> overMemory_{false};
    std::size_t solids_ = 0;
};

}  // namespace partlang
