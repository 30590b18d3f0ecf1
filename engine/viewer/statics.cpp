#include "engine/viewer/statics.h"

#include <algorithm>
#include <map>

namespace engine {

namespace fs = std::filesystem;

std::optional<fs::path> staticFile(const fs::path& folder, const std::string& relative) {
    if (relative.empty() || relative.find('\0') != std::string::npos) return std::nullopt;
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    if (ec) return std::nullopt;
    const fs::path file = fs::canonical(root / fs::path(relative).relative_path(), ec);
    if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
    // Inside the folder: the folder's components are a prefix of the file's.
    auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (rootEnd != root.end() || fileAt == file.end()) return std::nullopt;
    return file;
}

std::string contentTypeOf(const fs::path& file) {
    static const std::map<std::string, std::string> kTypes{
        {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
        {".ico", "image/x-icon"}, {".woff2", "font/woff2"}, {".txt", "text/plain; charset=utf-8"},
    };
    const auto type = kTypes.find(file.extension().string());
    return type == kTypes.end() ? "application/octet-stream" : type->second;
}

}  // namespace engine
