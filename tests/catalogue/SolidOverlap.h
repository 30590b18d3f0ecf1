#pragma once

// How much two solids share, for the tests that fit parts together.

#include <TopoDS_Shape.hxx>

namespace catalogue_test {

// The volume of the common part of `a` and `b` in mm³; throws when OCCT cannot intersect them.
double commonVolume(const TopoDS_Shape& a, const TopoDS_Shape& b);

}  // namespace catalogue_test
