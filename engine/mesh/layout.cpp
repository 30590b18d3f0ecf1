#include "engine/mesh/layout.h"

#include <algorithm>
#include <numeric>

namespace engine {
namespace {

// The footprints' indexes, deepest first, then widest, so that each row is as shallow as it can be.
std::vector<std::size_t> largestFirst(const std::vector<Footprint>& footprints) {
    std::vector<std::size_t> order(footprints.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (footprints[a].depth != footprints[b].depth) return footprints[a].depth > footprints[b].depth;
        return footprints[a].width > footprints[b].width;
    });
    return order;
}

}  // namespace

std::optional<std::vector<Placement>> arrange(const std::vector<Footprint>& footprints, const Bed& bed, double gap,
                                              std::vector<std::size_t>& unplaced) {
    std::vector<Placement> placements(footprints.size());
    unplaced.clear();
    double rowY = 0, rowDepth = 0, x = 0, usedWidth = 0, usedDepth = 0;
    for (std::size_t index : largestFirst(footprints)) {
        const Footprint& part = footprints[index];
        if (x > 0 && x + part.width > bed.width) {  // the row is full: start the next one
            rowY += rowDepth + gap;
            x = 0;
            rowDepth = 0;
        }
        if (part.width > bed.width || rowY + part.depth > bed.depth) {
            unplaced.push_back(index);
            continue;
        }
        placements[index] = {x, rowY};
        x += part.width + gap;
        rowDepth = std::max(rowDepth, part.depth);
        usedWidth = std::max(usedWidth, x - gap);
        usedDepth = std::max(usedDepth, rowY + part.depth);
    }
    if (!unplaced.empty()) return std::nullopt;
    const double shiftX = (bed.width - usedWidth) / 2, shiftY = (bed.depth - usedDepth) / 2;
    for (auto& placement : placements) {
        placement.x += shiftX;
        placement.y += shiftY;
    }
    return placements;
}

}  // namespace engine
