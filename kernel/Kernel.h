#pragma once
// The kernel behind the interfaces: making a factory, checking what a body is made of, and
// telling the kernel's own failures from other errors. Nothing here names an OCCT type.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kernel/ICad.h"

namespace kernel {

// Whether the kernel's diagnostic lines ("Error: ...") and OCCT's own messages reach
// standard error. Off by default: callers that read one document from standard error see
// only that.
void setDiagnostics(bool enabled);

// The TrueType font file ICad::createText draws with; empty (the default) for DejaVu Sans
// Bold, found through fontconfig's font folders. A script never names it.
void setTextFont(const std::string& path);

// A new geometry factory. Making one is cheap; the first one made in a process also moves
// the kernel's message printers from standard output to standard error.
std::shared_ptr<ICad> makeCad();

// What a body is made of, for checks that a part came out as one sound solid.
struct BodyCheck {
    bool ofThisKernel = false;  // false: the body was made by another kernel
    int solids = 0;
    bool valid = false;  // the kernel's own validity check passed
};
BodyCheck checkBody(const IBody& body);

// How many of the body's edges bound more than two faces: where two pieces touch only
// along an edge. Such a body cannot be printed as one closed skin. 0 for another kernel's.
int edgesOfMoreThanTwoFaces(const IBody& body);

// Whether the work on a thread has spent what it may (its time, its memory). It is asked
// often, and from the kernel's own worker threads too.
using StopCheck = std::function<bool()>;

// The check the kernel's long operations begun on this thread (booleans, sweeps, meshing)
// make as they run: once it says stop, they stop and fail as on any other failure, so that
// a build ends within its limits. Every thread starts with none. Returns the one it replaces.
StopCheck setThreadStopCheck(StopCheck check);

// Sets the thread's stop check for as long as it lives, then puts back the one before.
class StopCheckScope {
public:
    explicit StopCheckScope(StopCheck check) : previous_(setThreadStopCheck(std::move(check))) {}
    ~StopCheckScope() { setThreadStopCheck(std::move(previous_)); }
    StopCheckScope(const StopCheckScope&) = delete;
    StopCheckScope& operator=(const StopCheckScope&) = delete;

private:
    StopCheck previous_;
};

// When `error` holds a failure raised by the kernel, its message (or, when the message is
// empty, the failure's type name, e.g. "Standard_ConstructionError"); otherwise nullopt.
std::optional<std::string> kernelFailureMessage(std::exception_ptr error);

// Rethrows `error`: a kernel failure as std::runtime_error("geometry error: " + message),
// anything else as it is.
[[noreturn]] void rethrowAsGeometryError(std::exception_ptr error);

// Runs `work` and returns its result; a kernel failure escaping it becomes a geometry error.
template <class Work>
decltype(auto) reportingKernelFailures(Work&& work) {
    try {
        return work();
    } catch (const std::exception&) {
        throw;
    } catch (...) {
        rethrowAsGeometryError(std::current_exception());
    }
}

}  // namespace kernel
