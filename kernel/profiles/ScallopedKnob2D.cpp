#include "kernel/profiles/ScallopedKnob2D.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "kernel/Geometry.h"

namespace kernel {

namespace {

constexpr double kPi = M_PI;

// Radius of the scallop circle that touches a lobe of radius l centred at distance D when
// the scallop's innermost point is at distance B; the denominator is returned separately
// so that callers can reject a near-zero one.
double touchingRadius(double l, double D, double B, double C, double& denominator) {
    denominator = 2.0 * (B - D * C - l);
    return (2.0 * D * B * C - B * B + l * l - D * D) / denominator;
}

Point3 at(double r, double a) { return {r * std::cos(a), r * std::sin(a), 0.0}; }

Point3 towards(const Point3& from, const Point3& to, double r) {
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double len = std::hypot(dx, dy);
    return {from.x + r * dx / len, from.y + r * dy / len, 0.0};
}

}  // namespace

ScallopedKnob2D::ScallopedKnob2D(const Params& params) : params_(params) {
    const int n = params_.lobes;
    const double R = params_.radius;
    const double s = params_.scallop;
    if (n < 3) throw std::runtime_error("a scalloped knob needs at least 3 lobes");
    if (n > kMaxOutlineRepeats) throw std::runtime_error(tooManyRepeats("a scalloped knob", n, "lobes"));
    if (R <= 0) throw std::runtime_error("knob radius must be positive");
    if (s <= 0 || s >= R) throw std::runtime_error("scallop depth must be between zero and the radius");
    if (params_.arcSegments < 4) params_.arcSegments = 3;

    const double S = std::sin(kPi / n);
    const double C = std::cos(kPi / n);
    const double rmin = 0.05 * R;

    if (params_.lobeRadius > 0) {
        const double l = params_.lobeRadius;
        const double D = R - l;
        const double B = R - s;
        double denominator = 0;
        double r = 0;
        bool ok = D > 0 && l < S * D;
        if (ok) {
            r = touchingRadius(l, D, B, C, denominator);
            ok = std::abs(denominator) >= 1e-9 && r >= rmin;
        }
        if (!ok)
            throw std::runtime_error(
                "the scallops cannot meet the lobes at that lobe radius - try a shallower scallop or fewer lobes");
        rl_ = l;
        rs_ = r;
        sd_ = s;
    } else {
        const double L0 = std::min(0.9 * R * S, 0.35 * R);
        bool found = false;
        for (int i = 0; i <= 20 && !found; ++i) {
            const double d = std::min(s * (1 + 0.12 * i), 0.6 * R);
            const double B = R - d;
            for (int j = 0; j <= 60; ++j) {
                const double l = L0 * (1.0 - j / 62.0);
                if (l < rmin) break;
                const double D = R - l;
                if (D <= 0 || S * D <= l) continue;
                double denominator = 0;
                const double r = touchingRadius(l, D, B, C, denominator);
                if (std::abs(denominator) < 1e-9) continue;
                if (r >= rmin && r > 0) {
                    rl_ = l;
                    rs_ = r;
                    sd_ = d;
                    found = true;
                    break;
                }
            }
        }
        if (!found) throw std::runtime_error("no scallop fits these proportions - reduce the lobe count");
    }
    dl_ = R - rl_;
    ds_ = (R - sd_) + rs_;
}

std::vector<ScallopedKnob2D::Arc> ScallopedKnob2D::arcs() const {
    const int n = params_.lobes;
    const double a = 2 * kPi / n;
    std::vector<Arc> out;
    out.reserve(static_cast<std::size_t>(2 * n));
    for (int i = 0; i < n; ++i) {
        const Point3 P = at(dl_, a * i);
        const Point3 next = at(dl_, a * (i + 1));
        const Point3 before = at(ds_, a * (i - 1) + kPi / n);
        const Point3 after = at(ds_, a * i + kPi / n);

        Arc lobe;
        lobe.centre = P;
        lobe.radius = rl_;
        lobe.ccw = true;
        lobe.start = towards(P, before, rl_);
        lobe.end = towards(P, after, rl_);
        out.push_back(lobe);

        Arc scallop;
        scallop.centre = after;
        scallop.radius = rs_;
        scallop.ccw = false;
        scallop.start = lobe.end;
        scallop.end = towards(next, after, rl_);
        out.push_back(scallop);
    }
    return out;
}

std::vector<Point3> ScallopedKnob2D::profile() const {
    const std::vector<Arc> all = arcs();
    std::vector<Point3> points;
    if (all.empty()) return points;
    const int k = params_.arcSegments;
    points.reserve(all.size() * static_cast<std::size_t>(k) + 1);
    points.push_back(all.front().start);
    for (const Arc& arc : all) {
        const double a0 = std::atan2(arc.start.y - arc.centre.y, arc.start.x - arc.centre.x);
        const double a1 = std::atan2(arc.end.y - arc.centre.y, arc.end.x - arc.centre.x);
        double sweep = a1 - a0;
        if (arc.ccw) {
            while (sweep <= 0) sweep += 2 * kPi;
        } else {
            while (sweep >= 0) sweep -= 2 * kPi;
        }
        for (int i = 1; i <= k; ++i) {
            const double t = a0 + sweep * i / k;
            points.push_back({arc.centre.x + arc.radius * std::cos(t),
                              arc.centre.y + arc.radius * std::sin(t), 0.0});
        }
    }
    return points;
}

}  // namespace kernel
