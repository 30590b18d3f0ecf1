#include "engine/mesh/zip.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

#include <zlib.h>

namespace engine {
namespace {

constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kDate1980 = 33;  // 1 January 1980, 00:00

void put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

std::uint32_t size32(std::size_t size) {
    if (size > std::numeric_limits<std::uint32_t>::max()) throw std::runtime_error("the archive is too large for ZIP");
    return static_cast<std::uint32_t>(size);
}

// One deflate call over the whole input, its output taken in pieces so that no buffer of the
// worst-case size has to be cleared first.
std::string rawDeflate(const std::string& bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate would not start");
    std::string out;
    out.reserve(bytes.size() / 4 + 64);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = size32(bytes.size());
    unsigned char piece[1 << 16];
    int result = Z_OK;
    do {
        stream.next_out = piece;
        stream.avail_out = sizeof piece;
        result = deflate(&stream, Z_FINISH);
        out.append(reinterpret_cast<const char*>(piece), sizeof piece - stream.avail_out);
    } while (result == Z_OK || (result == Z_BUF_ERROR && stream.avail_out == 0));
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

struct Stored {
    std::string name;
    std::uint32_t crc = 0;
    std::uint32_t compressed = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
};

// The fields a local header and a central record share, from "version needed" on.
void putEntryFields(std::string& out, const Stored& entry) {
    put16(out, kVersion);
    put16(out, 0);  // flags
    put16(out, kDeflate);
    put16(out, 0);  // time
    put16(out, kDate1980);
    put32(out, entry.crc);
    put32(out, entry.compressed);
    put32(out, entry.size);
    put16(out, static_cast<std::uint16_t>(entry.name.size()));
    put16(out, 0);  // extra field length
}

void putCentralRecord(std::string& out, const Stored& entry) {
    out += "PK\x01\x02";
    put16(out, kVersion);  // made by
    putEntryFields(out, entry);
    put16(out, 0);  // comment length
    put16(out, 0);  // disk number start
    put16(out, 0);  // internal attributes
    put32(out, 0);  // external attributes
    put32(out, entry.offset);
    out += entry.name;
}

}  // namespace

std::string zipArchive(const ZipEntries& entries) {
    std::string archive;
    std::vector<Stored> stored;
    for (const auto& [name, bytes] : entries) {
        if (name.size() > std::numeric_limits<std::uint16_t>::max()) throw std::runtime_error("a ZIP entry name is too long");
        const std::string compressed = rawDeflate(bytes);
        Stored entry{name,
                     static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), size32(bytes.size()))),
                     size32(compressed.size()), size32(bytes.size()), size32(archive.size())};
        archive += "PK\x03\x04";
        putEntryFields(archive, entry);
        archive += name;
        archive += compressed;
        stored.push_back(std::move(entry));
    }
    const std::uint32_t directoryOffset = size32(archive.size());
    for (const auto& entry : stored) putCentralRecord(archive, entry);
    const std::uint32_t directorySize = size32(archive.size()) - directoryOffset;

    archive += "PK\x05\x06";
    put16(archive, 0);  // this disk
    put16(archive, 0);  // disk where the directory starts
    put16(archive, static_cast<std::uint16_t>(stored.size()));
    put16(archive, static_cast<std::uint16_t>(stored.size()));
    put32(archive, directorySize);
    put32(archive, directoryOffset);
    put16(archive, 0);  // comment length
    return archive;
}

}  // namespace engine
