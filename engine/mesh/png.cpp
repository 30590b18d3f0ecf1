#include "engine/mesh/png.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <zlib.h>

namespace engine {
namespace {

void putBig32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

std::string compressed(const std::string& raw) {
    uLongf length = compressBound(raw.size());
    std::string out(length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(raw.data()), raw.size(),
                  6) != Z_OK)
        throw std::runtime_error("the picture could not be compressed");
    out.resize(length);
    return out;
}

}  // namespace

void chunk(std::string& out, const char* type, const std::string& data) {
    putBig32(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    putBig32(out, static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

std::string encodePng(const std::vector<unsigned char>& rgb, int width, int height) {
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    std::string raw;
    raw.reserve((stride + 1) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        raw += '\0';  // filter type: none
        raw.append(reinterpret_cast<const char*>(rgb.data()) + row * stride, stride);
    }
    std::string header;
    putBig32(header, static_cast<std::uint32_t>(width));
    putBig32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace

    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", compressed(raw));
    chunk(png, "IEND", "");
    return png;
}

}  // namespace engine
