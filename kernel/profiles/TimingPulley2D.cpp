#include "kernel/profiles/TimingPulley2D.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "base/Text.h"
#include "kernel/Geometry.h"

namespace kernel {

namespace {

constexpr double kPi = M_PI;

// A figure in a message: six decimals at most.
std::string number(double value) { return base::trimmedDecimalsNoMinusZero(value, 6); }

Point3 rotated(const Point3& p, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return {p.x * c - p.y * s, p.x * s + p.y * c, 0.0};
}

Point3 plus(const Point3& p, double dx, double dy) { return {p.x + dx, p.y + dy, 0.0}; }

double normalised(double a) {
    a = std::fmod(a, 2 * kPi);
    if (a < 0) a += 2 * kPi;
    return a;
}

TimingPulley2D::Segment straight(const Point3& a, const Point3& b) {
    TimingPulley2D::Segment s;
    s.kind = 0;
    s.start = a;
    s.end = b;
    return s;
}

TimingPulley2D::Segment arc(const Point3& a, const Point3& b, const Point3& centre, double radius,
                            bool ccw) {
    TimingPulley2D::Segment s;
    s.kind = 1;
    s.start = a;
    s.end = b;
    s.centre = centre;
    s.radius = radius;
    s.ccw = ccw;
    return s;
}

}  // namespace

TimingPulley2D::TimingPulley2D(const Params& params) : params_(params) {
    const int z = params_.teeth;
    const double p = params_.pitch;
    const double g = params_.grooveDepth;
    const double w = params_.grooveWidth;
    const double phi = params_.flankAngle;
    if (z < 6) throw std::runtime_error("a belt pulley needs at least 6 teeth");
    if (z > kMaxOutlineRepeats) throw std::runtime_error(tooManyRepeats("a belt pulley", z, "teeth"));
    if (p <= 0) throw std::runtime_error("belt pitch must be positive");
    if (g <= 0) throw std::runtime_error("groove depth must be positive");
    if (w <= 0) throw std::runtime_error("groove width must be positive");
    if (phi < 0 || phi >= 60) throw std::runtime_error("groove flank angle must be between 0 and 60 degrees");

    rp_ = p * z / (2 * kPi);
    ro_ = rp_ - params_.pitchLineDifferential;
    rb_ = ro_ - g;
    if (ro_ <= 0) throw std::runtime_error("pitch line differential is larger than the pulley itself");
    if (rb_ <= 0.2 * ro_)
        throw std::runtime_error("groove depth of " + number(g) + " mm leaves too little of a " +
                                 number(z) + " tooth pulley behind it; use more teeth");
    if (w >= 2 * ro_) throw std::runtime_error("groove is wider than the pulley");

    beta_ = std::asin(w / (2 * ro_));
    const double angularPitch = 2 * kPi / z;
    if (angularPitch - 2 * beta_ <= 0.05 * angularPitch)
        throw std::runtime_error("a " + number(p) + " mm pitch groove " + number(w) +
                                 " mm wide leaves no land at " + number(z) + " teeth; it needs about " +
                                 number(std::ceil(kPi / beta_) + 1) + " or more");
    const double sagitta = ro_ * (1 - std::cos(beta_));
    if (g <= sagitta + 1e-9)
        throw std::runtime_error("groove depth of " + number(g) +
                                 " mm is no deeper than the chord across its own opening");

    circular_ = phi == 0;
    if (!circular_) {
        const double phiRad = phi * kPi / 180.0;
        wb_ = w - 2 * g * std::tan(phiRad);
        if (wb_ <= 0.05)
            throw std::runtime_error("a " + number(phi) + " degree flank closes a groove " + number(w) +
                                     " mm wide before it reaches " + number(g) + " mm deep");
        const double k = std::tan((phi + 90.0) / 2.0 * kPi / 180.0);
        const double requested = params_.rootRadius >= 0 ? params_.rootRadius : 0.25 * g;
        rf_ = std::min(0.45 * k * g / std::cos(phiRad), std::min(0.9 * k * wb_ / 2, requested));
    } else {
        const double c = g * (g - 2 * ro_) / (2 * (sagitta - g));
        rho_ = c - rb_;
        if (rho_ <= 0) throw std::runtime_error("groove arc came out degenerate");
    }
}

void TimingPulley2D::appendGroove(std::vector<Segment>& out, double angle) const {
    auto place = [angle](const Point3& p) { return rotated(p, angle); };
    if (circular_) {
        const Point3 centre{rb_ + rho_, 0, 0};
        const Point3 start{ro_ * std::cos(beta_), -ro_ * std::sin(beta_), 0};
        const Point3 end{ro_ * std::cos(beta_), ro_ * std::sin(beta_), 0};
        // Choose the sense whose sweep from start to end passes the groove's bottom.
        const double as = std::atan2(start.y - centre.y, start.x - centre.x);
        const double ae = std::atan2(end.y - centre.y, end.x - centre.x);
        const double ab = std::atan2(0.0 - centre.y, rb_ - centre.x);
        const bool ccw = normalised(ab - as) < normalised(ae - as);
        out.push_back(arc(place(start), place(end), place(centre), rho_, ccw));
        return;
    }
    const double phi = params_.flankAngle * kPi / 180.0;
    const double b = wb_ / 2;
    const double half = (phi + kPi / 2) / 2;  // half the groove's inner corner angle
    const double t = rf_ / std::tan(half);
    const double toCentre = rf_ / std::sin(half);
    const double f = rb_ * std::cos(phi) + b * std::sin(phi);
    const double s = std::sqrt(f * f - (rb_ * rb_ + b * b - ro_ * ro_)) - f;

    // Lower side (y < 0) first, then the upper side, mirrored.
    const Point3 c1{rb_, -b, 0}, c2{rb_, b, 0};
    const double d1x = std::cos(phi), d1y = -std::sin(phi);  // flank direction, outward
    const double d2x = std::cos(phi), d2y = std::sin(phi);
    auto bisector = [](double ax, double ay, double bx, double by) {
        const double x = ax + bx, y = ay + by, len = std::hypot(x, y);
        return std::pair<double, double>{x / len, y / len};
    };
    const auto [u1x, u1y] = bisector(d1x, d1y, 0, 1);
    const auto [u2x, u2y] = bisector(d2x, d2y, 0, -1);

    const Point3 outer1 = plus(c1, s * d1x, s * d1y);
    const Point3 flank1 = plus(c1, t * d1x, t * d1y);
    const Point3 bottom1 = plus(c1, 0, t);
    const Point3 centre1 = plus(c1, toCentre * u1x, toCentre * u1y);
    const Point3 bottom2 = plus(c2, 0, -t);
    const Point3 flank2 = plus(c2, t * d2x, t * d2y);
    const Point3 centre2 = plus(c2, toCentre * u2x, toCentre * u2y);
    const Point3 outer2 = plus(c2, s * d2x, s * d2y);

    // Going down a flank and along the bottom turns clockwise at both corners.
    out.push_back(straight(place(outer1), place(flank1)));
    out.push_back(arc(place(flank1), place(bottom1), place(centre1), rf_, false));
    out.push_back(straight(place(bottom1), place(bottom2)));
    out.push_back(arc(place(bottom2), place(flank2), place(centre2), rf_, false));
    out.push_back(straight(place(flank2), place(outer2)));
}

std::vector<TimingPulley2D::Segment> TimingPulley2D::segments() const {
    const int z = params_.teeth;
    const double pitchAngle = 2 * kPi / z;
    std::vector<Segment> out;
    out.reserve(static_cast<std::size_t>(z) * (circular_ ? 2 : 6));
    for (int i = 0; i < z; ++i) {
        appendGroove(out, i * pitchAngle);
        const Point3 from = out.back().end;
        std::vector<Segment> next;
        appendGroove(next, (i + 1) * pitchAngle);
        out.push_back(arc(from, next.front().start, Point3{}, ro_, true));
    }
    if (!out.empty()) out.back().end = out.front().start;
    return out;
}

}  // namespace kernel
