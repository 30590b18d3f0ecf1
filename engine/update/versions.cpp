#include <algorithm>
#include <cstdlib>
#include <regex>
#include <vector>

#include "engine/update/update.h"

namespace engine {
namespace {

// Each dot-separated piece read the way strtol reads it: leading digits, 0 when none.
std::vector<long> numbersOf(const std::string& version) {
    std::vector<long> numbers;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = version.find('.', start);
        numbers.push_back(std::strtol(version.substr(start, dot - start).c_str(), nullptr, 10));
        if (dot == std::string::npos) return numbers;
        start = dot + 1;
    }
}

}  // namespace

bool isDottedVersion(const std::string& version) {
    static const std::regex dotted("[0-9]+(\\.[0-9]+)*");
    return std::regex_match(version, dotted);
}

bool newer(const std::string& a, const std::string& b) {
    std::vector<long> left = numbersOf(a), right = numbersOf(b);
    const std::size_t length = std::max(left.size(), right.size());
    left.resize(length, 0);
    right.resize(length, 0);
    return left > right;
}

}  // namespace engine
