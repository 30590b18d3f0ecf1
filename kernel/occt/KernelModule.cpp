// The entry of the shared module that carries the geometry kernel.

#include "kernel/KernelModule.h"

namespace {

// Designated initialisers have to follow the order in which KernelFunctions declares its fields.
const kernel::KernelFunctions g_functions{
    .revision = kernel::kKernelFunctionsRevision,
    .setDiagnostics = kernel::setDiagnostics,
    .setTextFont = kernel::setTextFont,
    .makeCad = kernel::makeCad,
    .checkBody = kernel::checkBody,
    .edgesOfMoreThanTwoFaces = kernel::edgesOfMoreThanTwoFaces,
    .setThreadStopCheck = kernel::setThreadStopCheck,
    .kernelFailureMessage = kernel::kernelFailureMessage,
    .rethrowAsGeometryError = kernel::rethrowAsGeometryError,
};

}  // namespace

// C linkage keeps the symbol name unmangled and default visibility exports it, so a loader can
// look it up. The table is static; callers must not free it.
extern "C" __attribute__((visibility("default"))) const kernel::KernelFunctions* cogwright_kernel_functions() {
    return &g_functions;
}
