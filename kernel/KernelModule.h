#pragma once
// The kernel's functions as one table, which the shared module built from kernel/occt/
// hands out, so that a program can load the geometry kernel (and OCCT with it) only when it
// first makes a body. Programs that link kernel/occt/ directly never use this.

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "kernel/ICad.h"
#include "kernel/Kernel.h"

namespace kernel {

// Raised whenever the table changes, so that a program never calls into a module built
// for another table.
constexpr int kKernelFunctionsRevision = 1;

struct KernelFunctions {
    int revision;
    void (*setDiagnostics)(bool enabled);
    void (*setTextFont)(const std::string& path);
    std::shared_ptr<ICad> (*makeCad)();
    BodyCheck (*checkBody)(const IBody& body);
    int (*edgesOfMoreThanTwoFaces)(const IBody& body);
    StopCheck (*setThreadStopCheck)(StopCheck check);
    std::optional<std::string> (*kernelFailureMessage)(std::exception_ptr error);
    void (*rethrowAsGeometryError)(std::exception_ptr error);
};

// The module's one exported symbol: a function of no arguments returning
// `const KernelFunctions*`.
constexpr const char* kKernelModuleEntry = "cogwright_kernel_functions";

}  // namespace kernel
