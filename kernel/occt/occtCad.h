#pragma once
// The kernel's factory over OCCT. Making one is cheap; it also takes OCCT's message printers
// off standard output.

#include <memory>
#include <string>

#include "kernel/ICad.h"

namespace kernel {

class occtCad : public ICad {
public:
    occtCad();

    std::shared_ptr<IBody> createBox(double x, double y, double z) override;
    std::shared_ptr<IBody> createCylinder(double radius, double height) override;
    std::shared_ptr<IBody> createCone(double radius1, double radius2, double height) override;
    std::shared_ptr<IBody> createSphere(double radius) override;
    std::shared_ptr<IBody> createThreadedRod(const ThreadSpec& thread) override;
    std::shared_ptr<ISketch> createSketch() override;
    std::shared_ptr<IBody> createText(const std::string& text, double size, double height,
                                      TextAlign align) override;
};

// Points OCCT's messenger at standard error while diagnostics are on and at nothing
// otherwise. Cheap to call again; safe from any thread.
void routeKernelMessages();

}  // namespace kernel
