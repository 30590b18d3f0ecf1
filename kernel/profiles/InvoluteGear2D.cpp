#include "kernel/profiles/InvoluteGear2D.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "kernel/Geometry.h"

namespace kernel {

namespace {

constexpr double kPi = M_PI;

// Roll parameter of the involute at radius r (r >= rb).
double rollAt(double r, double rb) {
    if (r <= rb) return 0.0;
    return std::sqrt((r / rb) * (r / rb) - 1.0);
}

// Polar angle of the involute at roll t.
double involuteAngle(double t) { return t - std::atan(t); }

// Angle difference taken into (-pi, pi].
double wrapDelta(double d) {
    while (d > kPi) d -= 2 * kPi;
    while (d <= -kPi) d += 2 * kPi;
    return d;
}

Point3 polar(double r, double a) { return {r * std::cos(a), r * std::sin(a), 0.0}; }

}  // namespace

InvoluteGear2D::InvoluteGear2D(const Params& params) : params_(params) {
    if (params_.teeth < 6) throw std::runtime_error("a gear needs at least 6 teeth");
    if (params_.teeth > kMaxOutlineRepeats) throw std::runtime_error(tooManyRepeats("a gear", params_.teeth, "teeth"));
    if (params_.module <= 0) throw std::runtime_error("gear module must be positive");
    if (params_.pressureAngle <= 5 || params_.pressureAngle >= 40)
        throw std::runtime_error("gear pressure angle must be between 5 and 40 degrees");
    if (params_.thinning < 0) throw std::runtime_error("gear tooth thinning must not be negative");
    if (params_.flankPoints < 4) params_.flankPoints = 3;
    if (params_.rootFillet < 0) params_.rootFillet = 0.3 * params_.module;

    const double alpha = params_.pressureAngle * kPi / 180.0;
    const double rb = baseDiameter() / 2;
    const double rr = rootDiameter() / 2;
    const double ra = tipDiameter() / 2;
    const int z = params_.teeth;

    t0_ = rollAt(std::max(rb, rr), rb);
    t1_ = ra > rb ? rollAt(ra, rb) : 0.0;
    const double invAlpha = std::tan(alpha) - alpha;
    // Thinning by t on the pitch circle (radius m z / 2) turns each flank by t / (m z).
    e_ = kPi / (2.0 * z) + invAlpha - params_.thinning / (params_.module * z);
    if (e_ - involuteAngle(t1_) <= 0)
        throw std::runtime_error("the teeth come to a point before the tip diameter - use more teeth");

    const double c = 2 * kPi / z;
    fillet_ = 0;
    if (rr < rb) {
        const double gap = c - 2 * e_;
        if (gap > 0) {
            const double s = std::sin(std::min(0.45 * gap, kPi / 2 - 1e-6));
            double f = std::min({rr * s / (1 - s), (rb * rb - rr * rr) / (2 * rr), params_.rootFillet});
            fillet_ = f < 0 ? 0 : f;
        }
    }
}

double InvoluteGear2D::pitchDiameter() const { return params_.module * params_.teeth; }
double InvoluteGear2D::tipDiameter() const { return params_.module * (params_.teeth + 2); }
double InvoluteGear2D::rootDiameter() const { return params_.module * (params_.teeth - 2.5); }
double InvoluteGear2D::baseDiameter() const {
    return params_.module * params_.teeth * std::cos(params_.pressureAngle * kPi / 180.0);
}
double InvoluteGear2D::rootFilletRadius() const { return fillet_; }

std::vector<Point3> InvoluteGear2D::profile() const {
    const int z = params_.teeth;
    const int n = params_.flankPoints;
    const double rb = baseDiameter() / 2;
    const double rr = rootDiameter() / 2;
    const double c = 2 * kPi / z;
    const double f = fillet_;
    const double E = e_ - involuteAngle(t0_);
    const double rc = rr + f;
    const double g = f > 0 ? std::asin(f / rc) : 0.0;
    const double rs = f > 0 ? std::sqrt(rc * rc - f * f) : rr;
    const bool radialFoot = rr < rb - 1e-9;

    std::vector<Point3> points;
    points.reserve(static_cast<std::size_t>((2 * n + 24) * z));

    // Points on a fillet circle centred at radius rc, angle `centreAngle`, from angle
    // `from` to `to` as seen from the fillet's centre; the first point is excluded.
    auto filletArc = [&](double centreAngle, const Point3& from, const Point3& to) {
        const Point3 centre = polar(rc, centreAngle);
        const double a0 = std::atan2(from.y - centre.y, from.x - centre.x);
        const double a1 = std::atan2(to.y - centre.y, to.x - centre.x);
        const double sweep = wrapDelta(a1 - a0);
        for (int i = 1; i <= 6; ++i) {
            const double a = a0 + sweep * i / 6.0;
            points.push_back({centre.x + f * std::cos(a), centre.y + f * std::sin(a), 0.0});
        }
    };

    for (int k = 0; k < z; ++k) {
        const double o = k * c;
        const double a0 = o - c + E + g;
        const double a1 = o - E - g;
        if (k == 0) points.push_back(polar(rr, a0));
        const double delta = wrapDelta(a1 - a0);
        for (int i = 1; i <= 4; ++i) points.push_back(polar(rr, a0 + delta * i / 4.0));

        // Left foot: from the root circle up the radial line at o - E.
        if (f > 0) {
            filletArc(a1, polar(rr, a1), polar(rs, o - E));
        } else if (radialFoot) {
            points.push_back(polar(rr, o - E));
        }
        // Left flank, root to tip; then the right flank, tip to root.
        for (int j = 0; j <= n; ++j) {
            const double t = t0_ + (t1_ - t0_) * j / n;
            points.push_back(polar(rb * std::sqrt(1 + t * t), o - (e_ - involuteAngle(t))));
        }
        for (int j = n; j >= 0; --j) {
            const double t = t0_ + (t1_ - t0_) * j / n;
            points.push_back(polar(rb * std::sqrt(1 + t * t), o + (e_ - involuteAngle(t))));
        }
        // Right foot: down the radial line at o + E to the root circle.
        if (f > 0) {
            filletArc(o + E + g, polar(rs, o + E), polar(rr, o + E + g));
        } else if (radialFoot) {
            points.push_back(polar(rr, o + E));
        }
    }
    return points;
}

}  // namespace kernel
