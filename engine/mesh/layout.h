#pragma once
// Laying parts out on a printer's bed: rows of parts, the deepest first, each part and each
// row kept a gap apart, the whole centred on the bed.

#include <optional>
#include <vector>

namespace engine {

// What a part covers of the bed: its extent along x and along y.
struct Footprint {
    double width = 0;
    double depth = 0;
};

// Where a part's lowest x and y corner goes.
struct Placement {
    double x = 0;
    double y = 0;
};

struct Bed {
    double width = 220;
    double depth = 220;
};

// A placement for every footprint, in their order, no two closer than `gap` and all inside the
// bed; or nothing when they do not all fit, with the indexes of those left over in `unplaced`.
std::optional<std::vector<Placement>> arrange(const std::vector<Footprint>& footprints, const Bed& bed, double gap,
                                              std::vector<std::size_t>& unplaced);

}  // namespace engine
