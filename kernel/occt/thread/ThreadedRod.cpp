#include "kernel/occt/thread/ThreadedRod.h"

#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepLib.hxx>
#include <BRepOffsetAPI_MakePipeShell.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <Geom2d_Line.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Message_Report.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Solid.hxx>
#include <TopTools_ListOfShape.hxx>
#include <gp_Ax3.hxx>
#include <gp_Dir2d.hxx>
#include <gp_Pnt2d.hxx>
#include <gp_Trsf.hxx>
#include <gp_Vec.hxx>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <string>

#include "base/Text.h"
#include "kernel/occt/Interruption.h"

namespace kernel {

std::mutex g_threadMutex;

namespace {

using ThreadKey = std::array<double, 10>;

// Guarded by g_threadMutex.
std::map<ThreadKey, TopoDS_Shape> g_threads;
std::atomic<std::size_t> g_threadBuilds{0};

const char* const kSweepFailed = "threaded_rod: the helical sweep failed";
const char* const kNotSolid = "threaded_rod: the swept thread did not close into a solid";

TopoDS_Shape copyOf(const TopoDS_Shape& shape) {
    BRepBuilderAPI_Copy copy(shape, Standard_True, Standard_False);
    return copy.Shape();
}

// The one solid in `shape`; raises `message` when there is none, more than one, or an
// empty one. OCCT can report a sweep or boolean done while leaving nothing in it. (An
// exact volume would cost a tenth of the whole build on a helical surface.)
TopoDS_Shape singleSolid(const TopoDS_Shape& shape, const char* message) {
    if (shape.IsNull()) throw Standard_Failure(message);
    TopoDS_Shape found;
    int count = 0;
    for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next()) {
        found = it.Current();
        ++count;
    }
    if (count != 1 || !TopExp_Explorer(found, TopAbs_FACE).More()) throw Standard_Failure(message);
    return found;
}

template <typename Op>
TopoDS_Shape runBoolean(Op& op, const char* message) {
    if (!op.IsDone() || !op.GetReport()->GetAlerts(Message_Fail).IsEmpty())
        throw Standard_Failure(message);
    return singleSolid(op.Shape(), message);
}

// The boolean `Op` of two solids, run on every core: a thread has hundreds of faces to cut.
template <typename Op>
TopoDS_Shape parallelBoolean(const TopoDS_Shape& argument, const TopoDS_Shape& tool, Interruptible& within) {
    Op op;
    TopTools_ListOfShape arguments, tools;
    arguments.Append(argument);
    tools.Append(tool);
    op.SetArguments(arguments);
    op.SetTools(tools);
    op.SetRunParallel(Standard_True);
    op.Build(within.range());
    return runBoolean(op, kNotSolid);
}

// One helical wire of lead `lead` starting at z = `start` on a cylinder of radius `radius`, or
// on a cone of that radius there whose diameter shrinks by `slope` per unit of height, rising
// `turns` turns.
TopoDS_Wire helix(double radius, double start, double lead, double turns, double slope) {
    const gp_Ax3 axis(gp_Pnt(0, 0, start), gp_Dir(0, 0, 1));
    Handle(Geom_Surface) surface;
    double rise = lead;  // along the surface's v parameter in one turn
    if (slope == 0) {
        surface = new Geom_CylindricalSurface(axis, radius);
    } else {
        const double angle = std::atan(-slope / 2);
        surface = new Geom_ConicalSurface(axis, angle, radius);
        rise = lead / std::cos(angle);
    }
    const double turnLength = std::sqrt(4 * M_PI * M_PI + rise * rise);
    const Handle(Geom2d_Line) line =
        new Geom2d_Line(gp_Pnt2d(0, 0), gp_Dir2d(2 * M_PI / turnLength, rise / turnLength));
    const int whole = static_cast<int>(std::floor(turns));

    BRepBuilderAPI_MakeWire wire;
    auto addEdge = [&](double from, double to) {
        BRepBuilderAPI_MakeEdge edge(line, surface, from, to);
        if (!edge.IsDone()) throw Standard_Failure(kSweepFailed);
        TopoDS_Edge made = edge.Edge();
        BRepLib::BuildCurves3d(made);
        wire.Add(made);
    };
    for (int i = 0; i < whole; ++i) addEdge(i * turnLength, (i + 1) * turnLength);
    if (turns * turnLength - whole * turnLength > 1e-9) addEdge(whole * turnLength, turns * turnLength);
    if (!wire.IsDone()) throw Standard_Failure(kSweepFailed);
    return wire.Wire();
}

// A solid of revolution about Z from z = 0 to `height`: a cylinder of `radius`, or the cone
// from that radius whose diameter shrinks by `slope` per unit of height.
TopoDS_Shape column(double radius, double height, double slope) {
    if (slope == 0) return BRepPrimAPI_MakeCylinder(radius, height).Shape();
    return BRepPrimAPI_MakeCone(radius, radius - slope / 2 * height, height).Shape();
}

// An outline in the XZ plane (x the radius) of straight edges and arcs, closed at the end.
// Radii are those at z0: on a tapered thread every point keeps to the cone, so that the
// flanks stay square to the axis.
class SectionOutline {
public:
    SectionOutline(double z0, double slope) : z0_(z0), slope_(slope) {}

    void lineTo(double radius, double z) {
        const gp_Pnt next = at(radius, z);
        if (started_) add(BRepBuilderAPI_MakeEdge(last_, next));
        else first_ = next, started_ = true;
        last_ = next;
    }
    // An arc from the last point through (midRadius, midZ) to (radius, z).
    void arcTo(double midRadius, double midZ, double radius, double z) {
        const gp_Pnt next = at(radius, z);
        const GC_MakeArcOfCircle arc(last_, at(midRadius, midZ), next);
        if (!arc.IsDone()) throw Standard_Failure(kSweepFailed);
        add(BRepBuilderAPI_MakeEdge(arc.Value()));
        last_ = next;
    }
    TopoDS_Wire closed() {
        add(BRepBuilderAPI_MakeEdge(last_, first_));
        if (!wire_.IsDone()) throw Standard_Failure(kSweepFailed);
        return wire_.Wire();
    }

private:
    gp_Pnt at(double radius, double z) const { return gp_Pnt(radius - slope_ / 2 * (z - z0_), 0, z); }
    void add(BRepBuilderAPI_MakeEdge edge) {
        if (!edge.IsDone()) throw Standard_Failure(kSweepFailed);
        wire_.Add(edge.Edge());
    }

    double z0_, slope_;
    BRepBuilderAPI_MakeWire wire_;
    gp_Pnt first_, last_;
    bool started_ = false;
};

// One tooth's axial section, from `inner` (below the core) to the crest, its flanks at
// `halfAngle` (radians) to the axis normal.
struct Tooth {
    double pitch, inner, innerHalfWidth, crestRadius, crestHalf, halfAngle;
    // Rounded form: the arcs of crest and root, the core radius the root arc touches, and how
    // far either side of the root's middle each tooth's outline stops (the core fills the gap
    // between neighbours, so that no two turns touch).
    bool rounded = false;
    double crestArc = 0, rootArc = 0, core = 0, rootGap = 0;
};

// The arc radius tangent to two flanks at `halfAngle` that replaces a flat of half-width `half`
// where the flanks cross its diameter.
double arcOfFlat(double half, double halfAngle) { return half * std::cos(halfAngle) / (1 - std::sin(halfAngle)); }

// Traces the tooth centred on z, from its lower inner corner to its upper one.
void traceTooth(SectionOutline& outline, const Tooth& t, double z) {
    if (!t.rounded) {
        outline.lineTo(t.inner, z - t.innerHalfWidth);
        outline.lineTo(t.crestRadius, z - t.crestHalf);
        outline.lineTo(t.crestRadius, z + t.crestHalf);
        outline.lineTo(t.inner, z + t.innerHalfWidth);
        return;
    }
    const double s = std::sin(t.halfAngle), c = std::cos(t.halfAngle), r = t.crestArc, rr = t.rootArc;
    const double gapAngle = std::asin(t.rootGap / rr), flankAngle = M_PI / 2 - t.halfAngle;
    // A point on the root arc of the space centred on zr, `phi` from its lowest point, above
    // its middle (side +1) or below it (-1).
    struct Point {
        double radius, z;
    };
    const auto rootPoint = [&](double zr, double phi, int side) {
        return Point{t.core + rr - rr * std::cos(phi), zr + side * rr * std::sin(phi)};
    };
    const auto arcTo = [&](Point mid, Point end) { outline.arcTo(mid.radius, mid.z, end.radius, end.z); };
    const double below = z - t.pitch / 2, above = z + t.pitch / 2, midAngle = (gapAngle + flankAngle) / 2;

    const Point start = rootPoint(below, gapAngle, 1);
    outline.lineTo(t.inner, start.z);
    outline.lineTo(start.radius, start.z);
    arcTo(rootPoint(below, midAngle, 1), rootPoint(below, flankAngle, 1));
    outline.lineTo(t.crestRadius - r + r * s, z - r * c);
    outline.arcTo(t.crestRadius, z, t.crestRadius - r + r * s, z + r * c);
    const Point flankFoot = rootPoint(above, flankAngle, -1), end = rootPoint(above, gapAngle, -1);
    outline.lineTo(flankFoot.radius, flankFoot.z);
    arcTo(rootPoint(above, midAngle, -1), end);
    outline.lineTo(t.inner, end.z);
}

// The axial section of the thread's teeth at the start of the spine (z0), in the XZ plane,
// square to the axis on a tapered thread as on a parallel one: one tooth per start, a pitch
// apart. The teeth of several starts are joined into one comb by their valleys and a base
// deeper still, all inside the core, so that one sweep along the lead makes every start: the
// comb spans less than a lead, leaving each turn clear of the next.
TopoDS_Wire teethProfile(int starts, double z0, const Tooth& tooth, double base, double slope) {
    SectionOutline outline(z0, slope);
    for (int i = 0; i < starts; ++i) traceTooth(outline, tooth, z0 + i * tooth.pitch);
    if (starts > 1) {
        const double reach = tooth.rounded ? tooth.pitch / 2 - tooth.rootGap : tooth.innerHalfWidth;
        outline.lineTo(base, z0 + (starts - 1) * tooth.pitch + reach);
        outline.lineTo(base, z0 - reach);
    }
    return outline.closed();
}

// Gives a tooth the arcs of the rounded form: the crest's in place of its flat, the root's
// filling the space of half-width `rootHalf` at the core radius `core` (never empty: a tooth
// as wide as the pitch is refused as too deep).
void roundTooth(Tooth& tooth, double core, double rootHalf, double depth) {
    tooth.rounded = true;
    tooth.core = core;
    tooth.crestArc = arcOfFlat(tooth.crestHalf, tooth.halfAngle);
    tooth.rootArc = arcOfFlat(rootHalf, tooth.halfAngle);
    tooth.rootGap = 0.25 * tooth.rootArc;
    if ((tooth.crestArc + tooth.rootArc) * (1 - std::sin(tooth.halfAngle)) >= depth)
        throw Standard_Failure("threaded_rod: the thread is too shallow for its rounded crest and root");
}

TopoDS_Shape buildRod(const ThreadSpec& spec) {
    const double D = spec.diameter, P = spec.pitch, H = spec.height, T = spec.taper, root = spec.root,
                 A = spec.flankAngle;
    // Written so that a NaN fails every check: a NaN angle would otherwise sweep for ever.
    if (!(A >= 20 && A <= 150))
        throw Standard_Failure("threaded_rod: a flank angle outside 20 to 150 degrees is not a thread");
    if (!(D > 0 && P > 0 && H > 0))
        throw Standard_Failure("threaded_rod needs positive diameter, pitch and height");
    if (!(spec.starts >= 1 && spec.starts <= kMaxThreadStarts))
        throw Standard_Failure(("threaded_rod: a thread has 1 to " + std::to_string(kMaxThreadStarts) + " starts").c_str());
    const double lead = P * spec.starts;
    if (!(D >= P)) throw Standard_Failure("threaded_rod: a pitch coarser than the diameter is not a thread");
    if (!(2 * D >= lead)) throw Standard_Failure("threaded_rod: a lead longer than twice the diameter is not a thread");
    if (!(H / P <= kMaxThreadTurns + 1e-9)) {  // 350 / 0.35 is a hair above 1000
        throw Standard_Failure(("threaded_rod: " + base::sixDigitNumber(H / P) + " turns of thread are more than the " +
                                std::to_string(static_cast<int>(kMaxThreadTurns)) + " a printed rod may have")
                                   .c_str());
    }
    if (root > 0 && D <= root)
        throw Standard_Failure("threaded_rod: the root must be smaller than the diameter");
    const double slope = spec.slope;
    if (!(std::abs(slope) <= kMaxThreadSlope))
        throw Standard_Failure("threaded_rod: a taper of more than 1 in 4 on the diameter is not a thread");
    const double R = D / 2;
    const double h = root > 0 ? (D - root) / 2 : 0.6134 * P;
    const double rc = R - h;
    // A tapered core is narrowest at the top, or at the foot when it widens upwards.
    const double narrowest = rc - std::max(0.0, slope / 2 * H);
    if (rc <= 0.05 * R || narrowest <= 0.05 * R)
        throw Standard_Failure("threaded_rod: the pitch leaves no core at this diameter");

    const double tanHalf = std::tan(A / 2 * M_PI / 180.0);
    const double crestHalf = spec.crest > 0 ? spec.crest / 2 : P / 16;
    // Half the axial width of a tooth where its flanks meet the core: the crest flat and
    // each flank running down from it at A/2 to the axis normal.
    const double coreHalfWidth = h * tanHalf + crestHalf;
    // J only decides whether the thread is too deep; the default profile's fixed figure
    // never refuses it.
    const bool defaultProfile = root <= 0 && std::abs(A - 60) <= 1e-9 && spec.crest <= 0;
    const double J = defaultProfile ? 0.4 * P : coreHalfWidth;
    if (J >= 0.5 * P) throw Standard_Failure("threaded_rod: the thread is too deep for its pitch");

    // The spine starts a pitch below z = 0, where a tapered core is wider by its slope, and
    // rises until the comb's lowest tooth is a pitch above the top.
    const double below = slope / 2 * P;

    // Below the core radius the flanks run on along the same lines so that the thread
    // overlaps the core it is fused with; they stop halfway to where neighbouring turns
    // would meet, and at most 0.45 h deep.
    const double overlap = std::min(0.45 * h, (0.5 * P - coreHalfWidth) / (2 * tanHalf));
    const double ri = rc - overlap;
    Tooth tooth{.pitch = P, .inner = ri + below, .innerHalfWidth = coreHalfWidth + overlap * tanHalf,
                .crestRadius = R + below, .crestHalf = crestHalf, .halfAngle = A / 2 * M_PI / 180.0};
    if (spec.rounded) roundTooth(tooth, rc + below, 0.5 * P - coreHalfWidth, h);

    g_threadBuilds.fetch_add(1);
    const TopoDS_Wire spine = helix(rc + below, -P, lead, (H + 2 * P) / lead, slope);
    const TopoDS_Wire profile = teethProfile(spec.starts, -P, tooth, 0.9 * ri + below, slope);

    Interruptible within;
    BRepOffsetAPI_MakePipeShell sweep(spine);
    sweep.SetMode(gp_Dir(0, 0, 1));
    sweep.Add(profile, Standard_False, Standard_False);
    sweep.Build(within.range());
    if (!sweep.IsDone()) throw Standard_Failure(kSweepFailed);
    if (!sweep.MakeSolid()) throw Standard_Failure(kNotSolid);
    const TopoDS_Shape thread = singleSolid(sweep.Shape(), kNotSolid);

    const TopoDS_Shape core = column(rc, H, slope);
    const TopoDS_Shape threaded = parallelBoolean<BRepAlgoAPI_Fuse>(thread, core, within);

    const double t = T > 0 ? std::min(T, H) : 0.0;
    TopoDS_Shape envelope;
    if (H - t > 1e-6) envelope = column(R + P, H - t, slope);
    if (t > 0) {
        TopoDS_Shape cone = BRepPrimAPI_MakeCone(R + P - slope / 2 * (H - t), 0, t).Shape();
        gp_Trsf lift;
        lift.SetTranslation(gp_Vec(0, 0, H - t));
        cone = BRepBuilderAPI_Transform(cone, lift, Standard_False).Shape();
        if (envelope.IsNull()) {
            envelope = cone;
        } else {
            BRepAlgoAPI_Fuse joined(envelope, cone, within.range());
            envelope = runBoolean(joined, kNotSolid);
        }
    }
    return parallelBoolean<BRepAlgoAPI_Common>(threaded, envelope, within);
}

}  // namespace

TopoDS_Shape makeThreadedRod(const ThreadSpec& spec) {
    const ThreadKey key{spec.diameter, spec.pitch, spec.height, spec.taper, spec.root,
                        spec.flankAngle, spec.crest, static_cast<double>(spec.starts), spec.slope,
                        spec.rounded ? 1.0 : 0.0};
    {
        std::lock_guard<std::mutex> lock(g_threadMutex);
        const auto found = g_threads.find(key);
        if (found != g_threads.end()) return copyOf(found->second);
    }
    // Built without the lock: two threads may build the same rod; the later store wins.
    const TopoDS_Shape rod = buildRod(spec);
    {
        std::lock_guard<std::mutex> lock(g_threadMutex);
        if (g_threads.size() >= kThreadCacheLimit) g_threads.clear();
        g_threads[key] = rod;
    }
    return copyOf(rod);
}

std::size_t threadCacheSize() {
    std::lock_guard<std::mutex> lock(g_threadMutex);
    return g_threads.size();
}

std::size_t threadBuildCount() { return g_threadBuilds.load(); }

void clearThreadCache() {
    std::lock_guard<std::mutex> lock(g_threadMutex);
    g_threads.clear();
}

}  // namespace kernel
