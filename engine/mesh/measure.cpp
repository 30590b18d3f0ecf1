#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <tuple>
#include <utility>

#include "engine/mesh/measure.h"
#include "engine/mesh/weld.h"

namespace engine {
namespace {

using json = nlohmann::json;

double rounded(double v) { return std::round(v * 1000.0) / 1000.0; }

// |c| with scaling against overflow and underflow.
double length(double cx, double cy, double cz) {
    double m = std::max({std::fabs(cx), std::fabs(cy), std::fabs(cz)});
    double s = 1.0;
    if (m > 0x1p512)
        s = 0x1p-532;
    else if (m < 0x1p-512)
        s = 0x1p532;
    cx *= s;
    cy *= s;
    cz *= s;
    return std::sqrt(cx * cx + cy * cy + cz * cz) / s;
}

struct Corner {
    std::int64_t x, y, z;
    std::uint32_t index;  // position among all corners, in file order
};

// Sorts (key, corner index) pairs by key, keeping equal keys in their incoming order:
// a least-significant-digit radix sort over the bits the keys use.
void radixSort(std::vector<std::pair<std::uint64_t, std::uint32_t>>& items, std::uint64_t maxKey) {
    constexpr int kDigitBits = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
    int digits = 0;
    while (digits * kDigitBits < 64 && (maxKey >> (digits * kDigitBits)) != 0) ++digits;
    // Every digit's counts in one reading of the items.
    std::vector<std::size_t> offsets(kBuckets * static_cast<std::size_t>(digits), 0);
    for (const auto& item : items)
        for (int d = 0; d < digits; ++d) ++offsets[d * kBuckets + ((item.first >> (d * kDigitBits)) & (kBuckets - 1))];
    std::vector<std::pair<std::uint64_t, std::uint32_t>> scratch(items.size());
    for (int d = 0; d < digits; ++d) {
        std::size_t* offset = offsets.data() + d * kBuckets;
        std::size_t total = 0;
        for (std::size_t b = 0; b < kBuckets; ++b) total += std::exchange(offset[b], total);
        const int shift = d * kDigitBits;
        for (const auto& item : items) scratch[offset[(item.first >> shift) & (kBuckets - 1)]++] = item;
        items.swap(scratch);
    }
}

// Groups the corners by welded key: returns, for every corner, a group number, where
// groups are numbered in ascending key order. When the keys' ranges multiply out to fit
// 64 bits, the key triple is packed into one order-preserving integer and radix sorted;
// otherwise the triples are compared directly.
std::vector<std::uint32_t> groupCorners(const TriangleSoup& soup, std::size_t corners) {
    std::vector<std::uint32_t> group(corners);
    if (corners == 0) return group;
    auto keyOf = [&](std::size_t i) {
        return Corner{micrometres(soup[3 * i]), micrometres(soup[3 * i + 1]), micrometres(soup[3 * i + 2]),
                      static_cast<std::uint32_t>(i)};
    };
    // Rounding keeps order, so each axis's least and greatest key are the keys of its
    // least and greatest coordinate. NaN has no place in that order: such meshes take the
    // comparing path below.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double low[3] = {kInf, kInf, kInf}, high[3] = {-kInf, -kInf, -kInf};
    bool ordered = true;
    for (std::size_t i = 0; i < corners && ordered; ++i)
        for (int axis = 0; axis < 3; ++axis) {
            const double v = soup[3 * i + axis];
            if (std::isnan(v)) ordered = false;
            low[axis] = std::min(low[axis], v);
            high[axis] = std::max(high[axis], v);
        }
    std::int64_t lo[3], hi[3];
    for (int axis = 0; axis < 3; ++axis) {
        lo[axis] = micrometres(low[axis]);
        hi[axis] = micrometres(high[axis]);
    }
    // The packed key is (x' * spanY + y') * spanZ + z', for offsets from each axis's least.
    std::uint64_t span[3];
    bool packs = ordered;
    for (int axis = 0; axis < 3; ++axis) {
        std::uint64_t offset = static_cast<std::uint64_t>(hi[axis]) - static_cast<std::uint64_t>(lo[axis]);
        packs = packs && offset != ~std::uint64_t{0};
        span[axis] = offset + 1;
    }
    std::uint64_t product = 0;
    packs = packs && !__builtin_mul_overflow(span[1], span[2], &product) &&
            !__builtin_mul_overflow(span[0], product, &product);

    if (packs) {
        const std::uint64_t sy = span[1], sz = span[2];
        std::vector<std::pair<std::uint64_t, std::uint32_t>> items(corners);
        std::uint64_t maxKey = 0;
        for (std::size_t i = 0; i < corners; ++i) {
            const Corner k = keyOf(i);
            auto offset = [&](std::int64_t v, int axis) {
                return static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(lo[axis]);
            };
            std::uint64_t packed = (offset(k.x, 0) * sy + offset(k.y, 1)) * sz + offset(k.z, 2);
            items[i] = {packed, k.index};
            maxKey = std::max(maxKey, packed);
        }
        radixSort(items, maxKey);
        std::uint32_t number = 0;
        for (std::size_t i = 0; i < corners; ++i) {
            if (i > 0 && items[i].first != items[i - 1].first) ++number;
            group[items[i].second] = number;
        }
        return group;
    }

    std::vector<Corner> keys(corners);
    for (std::size_t i = 0; i < corners; ++i) keys[i] = keyOf(i);
    std::sort(keys.begin(), keys.end(), [](const Corner& a, const Corner& b) {
        return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
    });
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < corners; ++i) {
        if (i > 0 && std::tie(keys[i].x, keys[i].y, keys[i].z) != std::tie(keys[i - 1].x, keys[i - 1].y, keys[i - 1].z))
            ++number;
        group[keys[i].index] = number;
    }
    return group;
}

// Welds the corners by their micrometre keys. Vertices are numbered in order of first
// appearance, walking the triangles in order and each triangle's corners A, B, C: the
// numbering an ordered map from key to number gives, without a tree node per vertex.
std::vector<std::uint32_t> weld(const TriangleSoup& soup, std::size_t corners, std::size_t& vertexCount) {
    std::vector<std::uint32_t> vertex = groupCorners(soup, corners);
    constexpr std::uint32_t kUnseen = ~std::uint32_t{0};
    std::vector<std::uint32_t> numberOfGroup(corners, kUnseen);
    std::uint32_t next = 0;
    for (auto& v : vertex) {
        if (numberOfGroup[v] == kUnseen) numberOfGroup[v] = next++;
        v = numberOfGroup[v];
    }
    vertexCount = next;
    return vertex;
}

// Counts the faulty directed edges: an edge (u, v) is faulty when (v, u) is absent or
// when either direction occurs other than exactly once. The edges are bucketed by their
// lower vertex, and each bucket's few entries sorted by their higher vertex.
std::int64_t faultyEdges(const std::vector<std::uint32_t>& vertex, const std::vector<char>& skip,
                         std::size_t vertexCount) {
    const std::size_t triangles = skip.size();
    std::vector<std::size_t> start(vertexCount + 1, 0);
    auto forEachEdge = [&](auto&& visit) {
        for (std::size_t t = 0; t < triangles; ++t) {
            if (skip[t]) continue;
            const std::uint32_t* v = vertex.data() + 3 * t;
            visit(v[0], v[1]);
            visit(v[1], v[2]);
            visit(v[2], v[0]);
        }
    };
    forEachEdge([&](std::uint32_t u, std::uint32_t v) { ++start[std::min(u, v) + 1]; });
    for (std::size_t i = 0; i < vertexCount; ++i) start[i + 1] += start[i];
    // Each entry: the higher vertex, shifted, with the low bit set when the edge runs from
    // the lower vertex to the higher.
    std::vector<std::uint64_t> entries(start[vertexCount]);
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    forEachEdge([&](std::uint32_t u, std::uint32_t v) {
        entries[fill[std::min(u, v)]++] = std::uint64_t{std::max(u, v)} << 1 | (u < v ? 1u : 0u);
    });

    std::int64_t faulty = 0;
    for (std::size_t b = 0; b < vertexCount; ++b) {
        auto first = entries.begin() + static_cast<std::ptrdiff_t>(start[b]);
        auto last = entries.begin() + static_cast<std::ptrdiff_t>(start[b + 1]);
        std::sort(first, last);
        while (first != last) {
            std::uint64_t other = *first >> 1;
            std::int64_t down = 0, up = 0;  // occurrences of higher->lower and lower->higher
            for (; first != last && (*first >> 1) == other; ++first) ++((*first & 1) ? up : down);
            if (up > 0 && (down == 0 || up != 1 || down != 1)) ++faulty;
            if (down > 0 && (up == 0 || up != 1 || down != 1)) ++faulty;
        }
    }
    return faulty;
}

std::uint32_t find(std::vector<std::uint32_t>& parent, std::uint32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

}  // namespace

json measure(const TriangleSoup& soup) {
    const std::size_t triangles = soup.size() / 9;
    const std::size_t corners = triangles * 3;
    constexpr double kInf = std::numeric_limits<double>::infinity();

    double lo[3] = {kInf, kInf, kInf};
    double hi[3] = {-kInf, -kInf, -kInf};
    double signedVolume = 0.0;
    double area = 0.0;
    for (std::size_t t = 0; t < triangles; ++t) {
        const double* p = soup.data() + 9 * t;
        for (int c = 0; c < 3; ++c)
            for (int axis = 0; axis < 3; ++axis) {
                lo[axis] = std::min(lo[axis], p[3 * c + axis]);
                hi[axis] = std::max(hi[axis], p[3 * c + axis]);
            }
        const double ax = p[0], ay = p[1], az = p[2];
        const double bx = p[3], by = p[4], bz = p[5];
        const double cx = p[6], cy = p[7], cz = p[8];
        signedVolume += (ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx)) / 6.0;
        const double ux = bx - ax, uy = by - ay, uz = bz - az;
        const double vx = cx - ax, vy = cy - ay, vz = cz - az;
        area += length(uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx) / 2.0;
    }

    std::size_t vertexCount = 0;
    std::vector<std::uint32_t> vertex = weld(soup, corners, vertexCount);

    std::size_t degenerate = 0;
    std::vector<char> isDegenerate(triangles, 0);
    for (std::size_t t = 0; t < triangles; ++t) {
        std::uint32_t a = vertex[3 * t], b = vertex[3 * t + 1], c = vertex[3 * t + 2];
        if (a == b || b == c || a == c) {
            isDegenerate[t] = 1;
            ++degenerate;
        }
    }
    const std::int64_t faulty = faultyEdges(vertex, isDegenerate, vertexCount);

    // Shells: every triangle's corners joined, degenerate triangles included.
    std::vector<std::uint32_t> parent(vertexCount);
    std::iota(parent.begin(), parent.end(), 0u);
    for (std::size_t t = 0; t < triangles; ++t) {
        std::uint32_t r = find(parent, vertex[3 * t]);
        parent[find(parent, vertex[3 * t + 1])] = r;
        parent[find(parent, vertex[3 * t + 2])] = r;
    }
    std::vector<char> isRoot(vertexCount, 0);
    std::size_t shells = 0;
    for (std::size_t t = 0; t < triangles; ++t) {
        std::uint32_t r = find(parent, vertex[3 * t]);
        if (!isRoot[r]) {
            isRoot[r] = 1;
            ++shells;
        }
    }

    json bounds;
    bounds["min"] = json::array({rounded(lo[0]), rounded(lo[1]), rounded(lo[2])});
    bounds["max"] = json::array({rounded(hi[0]), rounded(hi[1]), rounded(hi[2])});
    bounds["size"] = json::array({rounded(hi[0] - lo[0]), rounded(hi[1] - lo[1]), rounded(hi[2] - lo[2])});

    json result;
    result["triangles"] = static_cast<std::uint64_t>(triangles);
    result["bounds"] = std::move(bounds);
    result["volume_mm3"] = rounded(std::fabs(signedVolume));
    result["area_mm2"] = std::round(area * 1000.0) / 1000.0;
    result["shells"] = static_cast<std::uint64_t>(shells);
    result["watertight"] = triangles >= 1 && faulty == 0 && degenerate == 0;
    result["open_or_inconsistent_edges"] = faulty;
    result["degenerate_triangles"] = static_cast<std::int64_t>(degenerate);
    result["inside_out"] = signedVolume < 0.0;
    return result;
}

}  // namespace engine
