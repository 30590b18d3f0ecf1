#include "partlang/BuildBudget.h"

#include <stdexcept>

#include "base/Text.h"

namespace partlang {

BuildBudget::BuildBudget(std::chrono::milliseconds timeLimit)
    : limit_(timeLimit), deadline_(std::chrono::steady_clock::now() + timeLimit) {}

void BuildBudget::checkTime() const {
    if (std::chrono::steady_clock::now() > deadline_) {
        throw std::runtime_error("the part took longer than " +
                                 base::sixDigitNumber(std::chrono::duration<double>(limit_).count()) + " s to build");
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
