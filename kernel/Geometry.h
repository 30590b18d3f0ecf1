#pragma once
// Closed outlines that list themselves as 2D curves (straight segments and circular arcs),
// which a sketch turns into a planar face.

#include <string>
#include <vector>

#include "kernel/Point.h"

namespace kernel {

// The most sides, teeth or lobes an outline may have. A 400-tooth gear at a 0.5 mm module
// is 200 mm across; finer outlines only keep the kernel busy for minutes.
constexpr int kMaxOutlineRepeats = 400;

// The refusal of an outline with more: "a gear has at most 400 teeth, not 1000".
std::string tooManyRepeats(const std::string& outline, int count, const std::string& repeats);

// One trimmed 2D curve: a segment from `start` to `end`, or the part of the circle
// (`centre`, `radius`) running counter-clockwise from angle `t0` to `t1` (radians).
struct Curve2D {
    enum class Kind { Line, Circle };
    Kind kind = Kind::Line;
    Point2 start;
    Point2 end;
    Point2 centre;
    double radius = 0;
    double t0 = 0;
    double t1 = 0;

    static Curve2D line(Point2 from, Point2 to);
    static Curve2D arc(Point2 centre, double radius, double t0, double t1);
};

class IGeometry {
public:
    virtual ~IGeometry() = default;
    virtual std::vector<Curve2D> primitives() const = 0;
};

// A full circle, one curve from angle 0 to 2*pi.
class occtCircle : public IGeometry {
public:
    occtCircle(double radius, double x, double y);
    std::vector<Curve2D> primitives() const override;

private:
    double radius_;
    double x_;
    double y_;
};

// A rectangle centred at (x, y) whose corners are rounded with min(w/2, h/2, r);
// counter-clockwise, starting on the bottom side.
class Rectangle : public IGeometry {
public:
    Rectangle(double width, double height, double x, double y, double cornerRadius);
    std::vector<Curve2D> primitives() const override;

private:
    double width_;
    double height_;
    double x_;
    double y_;
    double cornerRadius_;
};

}  // namespace kernel
