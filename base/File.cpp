#include "base/File.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace base {

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return buffer.str();
}

std::string readFileOrThrow(const std::filesystem::path& path) {
    auto text = readFile(path);
    if (!text) throw std::runtime_error("cannot read " + path.string());
    return *text;
}

}  // namespace base
