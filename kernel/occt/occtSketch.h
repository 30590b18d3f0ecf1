#pragma once
// Kernel-internal: the OCCT sketch behind ISketch and the helpers that turn outlines into
// planar faces. Includes OCCT; for the kernel's own units and tests only.

#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <memory>
#include <string>
#include <vector>

#include "kernel/Geometry.h"
#include "kernel/ICad.h"
#include "kernel/Point.h"

namespace kernel {

class occtSketch : public ISketch {
public:
    occtSketch() = default;

    void addPolygon(int sides, double radius, double cornerFillet, double x, double y) override;
    void addCircle(double radius, double x, double y) override;
    void addRectangle(double width, double height, double cornerRadius, double x,
                      double y) override;
    void addStar(int lobes, double radius, double scallopDepth, double lobeRadius) override;
    void addGear(double module, int teeth, double pressureAngle, double rootFillet, double thinning) override;
    void addTimingPulley(int teeth, double pitch, double pitchLineDifferential,
                         double grooveDepth, double grooveWidth, double flankAngle,
                         double rootRadius) override;

    std::shared_ptr<IBody> extrude(double height) override;
    std::shared_ptr<IBody> revolve(double angleDegrees) override;

    const TopoDS_Shape& profile() const { return profile_; }

private:
    // Replaces the profile by the face bounded by `curves`, when they close into a wire.
    void addPrimitives(const std::vector<Curve2D>& curves);

    TopoDS_Shape profile_;
};

// A planar face through `points` joined by straight edges (the last back to the first);
// `word` names the outline in messages ("gear").
TopoDS_Face faceFromPoints(const std::vector<Point3>& points, const std::string& word);

}  // namespace kernel
