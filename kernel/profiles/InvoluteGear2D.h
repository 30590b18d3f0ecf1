#pragma once
// Outline of a spur gear with involute teeth (addendum 1 module, dedendum 1.25 modules),
// centred on the origin with tooth 0 on the +X axis. A thinned gear has every flank turned
// towards its tooth's centre, so that two gears at the standard centre distance run with play.

#include <vector>

#include "kernel/Point.h"

namespace kernel {

class InvoluteGear2D {
public:
    struct Params {
        double module = 1;
        int teeth = 20;
        double pressureAngle = 20;  // degrees
        int flankPoints = 12;       // steps along each involute flank
        double rootFillet = -1;     // mm; negative means 0.3 * module
        double thinning = 0;        // mm taken off every tooth's thickness on the pitch circle
    };

    // Validates and fills in defaults; throws std::runtime_error on invalid parameters.
    explicit InvoluteGear2D(const Params& params);

    // Closed outline, counter-clockwise, the first point not repeated at the end.
    std::vector<Point3> profile() const;

    double pitchDiameter() const;
    double tipDiameter() const;
    double rootDiameter() const;
    double baseDiameter() const;
    double rootFilletRadius() const;

    const Params& params() const { return params_; }

private:
    Params params_;
    double e_ = 0;       // half tooth angle at the base circle
    double t0_ = 0;      // roll parameter at the flank's start
    double t1_ = 0;      // roll parameter at the tip
    double fillet_ = 0;  // root fillet radius actually used
};

}  // namespace kernel
