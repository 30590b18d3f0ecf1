#pragma once
// Outline of a toothed belt pulley: the outside circle with one groove per belt tooth,
// centred on the origin, groove 0 on +X. Grooves are circular arcs (flank angle 0) or
// trapezoids with straight flanks and rounded bottom corners.

#include <vector>

#include "kernel/Point.h"

namespace kernel {

class TimingPulley2D {
public:
    struct Params {
        int teeth = 20;
        double pitch = 2;                    // belt pitch, mm
        double pitchLineDifferential = 0.254;  // mm
        double grooveDepth = 0.75;           // mm
        double grooveWidth = 1.5;            // mm, at the outside circle
        double flankAngle = 0;               // degrees from the groove's radial axis
        double rootRadius = -1;              // mm; negative means automatic
    };

    struct Segment {
        int kind = 0;  // 0 straight, 1 arc
        Point3 start;
        Point3 end;
        Point3 centre;
        double radius = 0;
        bool ccw = true;
    };

    // Validates and derives the groove; throws std::runtime_error.
    explicit TimingPulley2D(const Params& params);

    // Closed: the last end point equals the first start point exactly.
    std::vector<Segment> segments() const;
    // Appends one groove centred at `angle` (radians), counter-clockwise around the pulley.
    void appendGroove(std::vector<Segment>& out, double angle) const;

    bool circularGroove() const { return circular_; }
    double pitchRadius() const { return rp_; }
    double outsideRadius() const { return ro_; }
    double bottomRadius() const { return rb_; }
    double halfOpeningAngle() const { return beta_; }
    double grooveRadius() const { return rho_; }
    double cornerRadius() const { return rf_; }
    const Params& params() const { return params_; }

private:
    Params params_;
    bool circular_ = true;
    double rp_ = 0;
    double ro_ = 0;
    double rb_ = 0;
    double beta_ = 0;
    double rho_ = 0;
    double rf_ = 0;
    double wb_ = 0;  // bottom width of a trapezoid groove
};

}  // namespace kernel
