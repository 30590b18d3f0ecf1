// Laying footprints out on a bed: rows, deepest first, a gap between every two, centred, and
// a refusal that names what is left over.

#include <gtest/gtest.h>

#include "engine/mesh/layout.h"

namespace {

using engine::arrange;
using engine::Bed;
using engine::Footprint;
using engine::Placement;

// The larger of the x and y gaps between two placed footprints.
double apart(const Footprint& a, const Placement& pa, const Footprint& b, const Placement& pb) {
    // Along one axis only one of the two differences can be positive, the one from the near part's
    // far side to the far part's near side. With a at x 0 and 10 wide and b at x 15 and 10 wide, x
    // gives max(5, -25) = 5. The larger axis decides, since parts side by side in x may share the
    // same y; a negative result means the rectangles overlap.
    return std::max(std::max(pb.x - (pa.x + a.width), pa.x - (pb.x + b.width)),
                    std::max(pb.y - (pa.y + a.depth), pa.y - (pb.y + b.depth)));
}

TEST(Layout, EveryPartInsideTheBedAndAGapApart) {
    const struct {
        const char* what;
        std::vector<Footprint> parts;
        Bed bed;
    } cases[] = {
        {"one part", {{30, 20}}, {}},
        {"a row", {{10, 10}, {10, 10}, {10, 10}}, {}},
        {"rows of mixed sizes", {{13, 15}, {16, 16}, {60, 8}, {13, 15}, {16, 16}, {100, 40}, {5, 5}}, {}},
        {"exactly the bed", {{100, 100}}, {100, 100}},
        {"sixty on a small bed", std::vector<Footprint>(60, {10, 10}), {150, 150}},
    };
    for (const auto& c : cases) {
        std::vector<std::size_t> unplaced;
        // An empty Bed in the table takes the default size. On the 150 bed a row holds ten parts,
        // 10 * 10 + 9 * 5 = 145, so sixty need six rows, 85 deep.
        const auto placed = arrange(c.parts, c.bed, 5, unplaced);
        ASSERT_TRUE(placed) << c.what;
        EXPECT_TRUE(unplaced.empty()) << c.what;
        ASSERT_EQ(placed->size(), c.parts.size()) << c.what;
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            // Placements come back in the order of the input, whatever order the rows were filled
            // in.
            const Placement& at = (*placed)[i];
            // The slack of 1e-9 absorbs rounding in the computed positions.
            EXPECT_GE(at.x, -1e-9) << c.what << " " << i;
            EXPECT_GE(at.y, -1e-9) << c.what << " " << i;
            EXPECT_LE(at.x + c.parts[i].width, c.bed.width + 1e-9) << c.what << " " << i;
            EXPECT_LE(at.y + c.parts[i].depth, c.bed.depth + 1e-9) << c.what << " " << i;
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_GE(apart(c.parts[i], at, c.parts[j], (*placed)[j]), 5 - 1e-9) << c.what << " " << i << " " << j;
        }
    }
}

TEST(Layout, ALoneCopyIsCentredOnTheBed) {
    std::vector<std::size_t> unplaced;
    // A placement is the corner with the smallest x and y, not the middle: (220 - 20) / 2 = 100
    // and (220 - 10) / 2 = 105.
    const auto placed = arrange({{20, 10}}, {220, 220}, 5, unplaced);
    ASSERT_TRUE(placed);
    EXPECT_DOUBLE_EQ((*placed)[0].x, 100);
    EXPECT_DOUBLE_EQ((*placed)[0].y, 105);
}

TEST(Layout, WhatDoesNotFitIsNamed) {
    std::vector<std::size_t> unplaced;
    EXPECT_FALSE(arrange({{10, 10}, {300, 10}}, {220, 220}, 5, unplaced));
    // Leftovers are named by their zero-based index in the input.
    EXPECT_EQ(unplaced, std::vector<std::size_t>{1}) << "wider than the bed";
    // The same vector goes in still holding an entry, so the count of 4 also requires arrange to
    // start it afresh. Four parts and three gaps take 215 of 220, which leaves 20 - 16 = 4 over.
    EXPECT_FALSE(arrange(std::vector<Footprint>(20, {50, 50}), {220, 220}, 5, unplaced));
    EXPECT_EQ(unplaced.size(), 4u) << "four rows of four fit";
    EXPECT_FALSE(arrange({{100, 100}, {100, 100}}, {100, 200}, 5, unplaced)) << "the gap between the rows does not fit";
}

}  // namespace
