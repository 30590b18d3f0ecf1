#pragma once
// Outline of a grip knob: n convex lobes on an outer circle separated by n concave
// scallops, each arc tangent to its neighbours; centred on the origin, lobe 0 on +X.

#include <vector>

#include "kernel/Point.h"

namespace kernel {

class ScallopedKnob2D {
public:
    struct Params {
        int lobes = 6;
        double radius = 20;      // outer radius, mm
        double scallop = 4;      // requested scallop depth below the radius, mm
        double lobeRadius = 0;   // 0 or negative: chosen automatically
        int arcSegments = 12;    // points per arc in profile()
    };

    struct Arc {
        Point3 centre;
        double radius = 0;
        Point3 start;
        Point3 end;
        bool ccw = true;  // lobes counter-clockwise, scallops clockwise
    };

    // Validates and solves the lobe and scallop radii; throws std::runtime_error.
    explicit ScallopedKnob2D(const Params& params);

    // 2n arcs, lobe and scallop alternating, counter-clockwise around the outline.
    std::vector<Arc> arcs() const;
    // The outline as points: the first arc's start, then arcSegments points per arc.
    std::vector<Point3> profile() const;

    double lobeRadius() const { return rl_; }
    double lobeDistance() const { return dl_; }
    double scallopRadius() const { return rs_; }
    double scallopDistance() const { return ds_; }
    double scallopDepth() const { return sd_; }
    const Params& params() const { return params_; }

private:
    Params params_;
    double rl_ = 0;
    double dl_ = 0;
    double rs_ = 0;
    double ds_ = 0;
    double sd_ = 0;
};

}  // namespace kernel
