/*
 * Offers the kernel's functions to callers without exposing OCCT types: a factory, checks on a
 * body, and translation of kernel exceptions. The checks downcast the body to occtBody and answer
 * with defaults when it is something else.
 */
#include "kernel/Kernel.h"

#include <BRepCheck_Analyzer.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>

#include <stdexcept>

#include "kernel/occt/occtBody.h"
#include "kernel/occt/occtCad.h"

namespace kernel {

std::shared_ptr<ICad> makeCad() { return std::make_shared<occtCad>(); }

BodyCheck checkBody(const IBody& body) {
    BodyCheck check;
    const auto* occt = dynamic_cast<const occtBody*>(&body);
    if (!occt) return check;
    check.ofThisKernel = true;
    for (TopExp_Explorer explorer(occt->shape(), TopAbs_SOLID); explorer.More(); explorer.Next()) ++check.solids;
    check.valid = BRepCheck_Analyzer(occt->shape()).IsValid();
    return check;
}

int edgesOfMoreThanTwoFaces(const IBody& body) {
    const auto* occt = dynamic_cast<const occtBody*>(&body);
    if (!occt) return 0;
    TopTools_IndexedDataMapOfShapeListOfShape facesOfEdges;
    // The unique variant lists a face once per edge, so a cylinder's seam counts 1 face and an
    // ordinary edge of a solid 2.
    TopExp::MapShapesAndUniqueAncestors(occt->shape(), TopAbs_EDGE, TopAbs_FACE, facesOfEdges);
    int count = 0;
    for (int i = 1; i <= facesOfEdges.Extent(); ++i)
        if (facesOfEdges(i).Extent() > 2) ++count;
    return count;
}

std::optional<std::string> kernelFailureMessage(std::exception_ptr error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const Standard_Failure& failure) {
        std::string message = failure.GetMessageString() ? failure.GetMessageString() : "";
        // The OCCT class name stands in for an empty message.
        if (message.empty()) message = failure.DynamicType()->Name();
        return message;
    } catch (...) {
        return std::nullopt;
    }
}

void rethrowAsGeometryError(std::exception_ptr error) {
    // The error must not be null here: kernelFailureMessage accepts that, std::rethrow_exception
    // does not. Exceptions from outside OCCT keep their type.
    if (auto message = kernelFailureMessage(error)) throw std::runtime_error("geometry error: " + *message);
    std::rethrow_exception(error);
}

}  // namespace kernel
