#pragma once
// A ZIP archive built in memory: each entry deflated with zlib, dated 1 January 1980, no
// ZIP64 records (every entry and the whole archive stay below 4 GiB).

#include <string>
#include <utility>
#include <vector>

namespace engine {

// (name, uncompressed bytes) pairs, stored in this order.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// The archive's bytes. Throws std::runtime_error("deflate would not start") or
// ("deflate did not finish") when compression fails, and when an entry is too large for
// the format.
std::string zipArchive(const ZipEntries& entries);

}  // namespace engine
