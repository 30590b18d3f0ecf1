#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "engine/mesh/stl.h"
#include "engine/platform/files.h"

namespace engine {
namespace {

constexpr std::size_t kHeaderBytes = 84;
constexpr std::size_t kRecordBytes = 50;
// 2.6 million triangles in binary, far more than a printed part has.
constexpr std::size_t kLargestStl = std::size_t{128} << 20;

std::uint32_t littleEndian32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

float littleEndianFloat(const unsigned char* bytes) {
    std::uint32_t bits = littleEndian32(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint64_t declaredBytes(const std::string& bytes) {
    auto count = littleEndian32(reinterpret_cast<const unsigned char*>(bytes.data()) + 80);
    return kHeaderBytes + kRecordBytes * static_cast<std::uint64_t>(count);
}

// Binary when the size is exactly what the count at byte 80 declares; otherwise text when
// it begins as text does, and binary again when it holds at least the declared records
// (some writers add bytes after them).
bool isBinary(const std::string& bytes) {
    if (bytes.size() < kHeaderBytes) return false;
    if (bytes.size() == declaredBytes(bytes)) return true;
    return bytes.compare(0, 5, "solid") != 0 && bytes.size() > declaredBytes(bytes);
}

TriangleSoup readBinary(const std::string& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t count = littleEndian32(data + 80);
    TriangleSoup soup(count * 9);
    double* out = soup.data();
    for (std::size_t t = 0; t < count; ++t) {
        // 12 bytes of facet normal, then the nine corner coordinates, then 2 attribute bytes.
        const unsigned char* corners = data + kHeaderBytes + t * kRecordBytes + 12;
        for (int i = 0; i < 9; ++i) *out++ = littleEndianFloat(corners + 4 * i);
    }
    return soup;
}

// Every word "vertex" is followed by its three coordinates; all other words are skipped.
// Reading stops at the first coordinate that is not a number.
TriangleSoup readAscii(const std::string& text) {
    std::istringstream in(text);
    TriangleSoup soup;
    std::string word;
    while (in >> word) {
        if (word != "vertex") continue;
        bool complete = true;
        for (int i = 0; i < 3; ++i) {
            double value;
            if (!(in >> value)) {
                complete = false;
                break;
            }
            soup.push_back(value);
        }
        if (!complete) break;
    }
    return soup;
}

}  // namespace

TriangleSoup readStl(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) throw std::runtime_error("cannot read " + path);
    if (!std::filesystem::is_regular_file(status)) throw std::runtime_error(path + " is not a regular file");
    if (std::filesystem::file_size(path, ec) > kLargestStl)
        throw std::runtime_error(path + " is larger than the " + std::to_string(kLargestStl >> 20) +
                                 " MB an STL this reads may be");
    const auto read = platform::readSmallFile(path, kLargestStl);
    if (!read) throw std::runtime_error("cannot read " + path);
    const std::string& bytes = *read;
    if (isBinary(bytes)) return readBinary(bytes);
    TriangleSoup soup = readAscii(bytes);
    if (soup.empty() || soup.size() % 9 != 0)
        throw std::runtime_error(path + " is not an STL this can read");
    return soup;
}

}  // namespace engine
