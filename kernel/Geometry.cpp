#include "kernel/Geometry.h"

#include <algorithm>
#include <cmath>

namespace kernel {

namespace {
constexpr double kTiny = 1e-6;
}

std::string tooManyRepeats(const std::string& outline, int count, const std::string& repeats) {
    return outline + " has at most " + std::to_string(kMaxOutlineRepeats) + " " + repeats + ", not " +
           std::to_string(count);
}

Curve2D Curve2D::line(Point2 from, Point2 to) {
    Curve2D curve;
    curve.kind = Kind::Line;
    curve.start = from;
    curve.end = to;
    return curve;
}

Curve2D Curve2D::arc(Point2 centre, double radius, double t0, double t1) {
    Curve2D curve;
    curve.kind = Kind::Circle;
    curve.centre = centre;
    curve.radius = radius;
    curve.t0 = t0;
    curve.t1 = t1;
    curve.start = {centre.x + radius * std::cos(t0), centre.y + radius * std::sin(t0)};
    curve.end = {centre.x + radius * std::cos(t1), centre.y + radius * std::sin(t1)};
    return curve;
}

occtCircle::occtCircle(double radius, double x, double y) : radius_(radius), x_(x), y_(y) {}

std::vector<Curve2D> occtCircle::primitives() const {
    return {Curve2D::arc({x_, y_}, radius_, 0.0, 2 * M_PI)};
}

Rectangle::Rectangle(double width, double height, double x, double y, double cornerRadius)
    : width_(width), height_(height), x_(x), y_(y), cornerRadius_(cornerRadius) {}

std::vector<Curve2D> Rectangle::primitives() const {
    const double a = width_ / 2;
    const double b = height_ / 2;
    const double r = std::min({a, b, cornerRadius_});
    const double x = x_;
    const double y = y_;
    std::vector<Curve2D> out;
    if (r < kTiny) {
        const Point2 p0{x - a, y - b}, p1{x + a, y - b}, p2{x + a, y + b}, p3{x - a, y + b};
        out = {Curve2D::line(p0, p1), Curve2D::line(p1, p2), Curve2D::line(p2, p3),
               Curve2D::line(p3, p0)};
        return out;
    }
    auto segment = [&out](Point2 from, Point2 to) {
        if (std::hypot(to.x - from.x, to.y - from.y) >= kTiny) out.push_back(Curve2D::line(from, to));
    };
    segment({x - a + r, y - b}, {x + a - r, y - b});
    out.push_back(Curve2D::arc({x + a - r, y - b + r}, r, -M_PI / 2, 0));
    segment({x + a, y - b + r}, {x + a, y + b - r});
    out.push_back(Curve2D::arc({x + a - r, y + b - r}, r, 0, M_PI / 2));
    segment({x + a - r, y + b}, {x - a + r, y + b});
    out.push_back(Curve2D::arc({x - a + r, y + b - r}, r, M_PI / 2, M_PI));
    segment({x - a, y + b - r}, {x - a, y - b + r});
    out.push_back(Curve2D::arc({x - a + r, y - b + r}, r, M_PI, 3 * M_PI / 2));
    return out;
}

}  // namespace kernel
