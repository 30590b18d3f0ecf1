#include "partlang/BuildBudget.h"

#include <stdexcept>

#include "base/Text.h"

namespace partlang {
namespace {

constexpr std::chrono::milliseconds kGaugeInterval{50};

long long nanosecondsNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

BuildBudget::BuildBudget(std::chrono::milliseconds timeLimit, std::size_t memoryLimit, MemoryGauge gauge)
    : limit_(timeLimit),
      deadline_(std::chrono::steady_clock::now() + timeLimit),
      memoryLimit_(memoryLimit),
      gauge_(std::move(gauge)),
      memoryAtStart_(gauge_ ? gauge_() : 0) {}

bool BuildBudget::overMemory() const {
    if (!gauge_ || overMemory_) return overMemory_;
    const long long now = nanosecondsNow();
    long long readAt = gaugeReadAt_;
    if (now - readAt < std::chrono::nanoseconds(kGaugeInterval).count()) return false;
    if (!gaugeReadAt_.compare_exchange_strong(readAt, now)) return false;  // another thread reads it
    const std::size_t held = gauge_();
    if (held > memoryAtStart_ && held - memoryAtStart_ > memoryLimit_) overMemory_ = true;
    return overMemory_;
}

bool BuildBudget::spent() const { return std::chrono::steady_clock::now() > deadline_ || overMemory(); }

void BuildBudget::check() const {
    if (std::chrono::steady_clock::now() > deadline_) {
        throw std::runtime_error("the part took longer than " +
                                 base::sixDigitNumber(std::chrono::duration<double>(limit_).count()) + " s to build");
    }
    if (overMemory()) {
        throw std::runtime_error("the part took more than " + std::to_string(memoryLimit_ >> 20) + " MB of memory to build");
    }
}

void BuildBudget::spendSolids(std::size_t count, const std::string& call) {
    if (count > kMaxSolids - solids_) {
        throw std::runtime_error(call + "(): the part would have more than " + std::to_string(kMaxSolids) +
                                 " solids - is a pattern or a module repeating more than it should?");
    }
    solids_ += count;
}

}  // namespace partlang
