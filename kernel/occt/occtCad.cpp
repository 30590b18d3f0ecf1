#include "kernel/occt/occtCad.h"

#include "kernel/occt/occtBody.h"
#include "kernel/occt/occtSketch.h"
#include "kernel/occt/Text.h"
#include "kernel/occt/thread/ThreadedRod.h"

namespace kernel {

occtCad::occtCad() { routeKernelMessages(); }

std::shared_ptr<IBody> occtCad::createBox(double x, double y, double z) {
    return std::make_shared<occtBox>(x, y, z);
}

std::shared_ptr<IBody> occtCad::createCylinder(double radius, double height) {
    return std::make_shared<occtCylinder>(radius, height);
}

std::shared_ptr<IBody> occtCad::createCone(double radius1, double radius2, double height) {
    return std::make_shared<occtCone>(radius1, radius2, height);
}

std::shared_ptr<IBody> occtCad::createSphere(double radius) {
    return std::make_shared<occtSphere>(radius);
}

std::shared_ptr<IBody> occtCad::createThreadedRod(const ThreadSpec& thread) {
    return std::make_shared<occtBody>(makeThreadedRod(thread));
}

std::shared_ptr<ISketch> occtCad::createSketch() { return std::make_shared<occtSketch>(); }

std::shared_ptr<IBody> occtCad::createText(const std::string& text, double size, double height,
                                           TextAlign align) {
    return std::make_shared<occtBody>(makeText(text, size, height, align));
}

}  // namespace kernel
