// The kernel's functions for the engine program, which loads the geometry kernel (and OCCT
// with it) from its shared module beside the executable the first time one of them needs
// it. Commands that make no body never load it, and start several times faster. The two
// settings made at start-up are kept until the module is loaded.

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

#include "engine/platform/modules.h"
#include "engine/platform/platform.h"
#include "kernel/Kernel.h"
#include "kernel/KernelModule.h"

namespace kernel {

namespace {

constexpr const char* kModuleName = "cogwright-kernel.so";

bool g_diagnostics = false;
std::string g_textFont;

std::filesystem::path modulePath() {
    const auto executable = engine::platform::executablePath();
    if (!executable) throw std::runtime_error("the geometry kernel cannot be found: the engine cannot tell where it is");
    return executable->parent_path() / kModuleName;
}

const KernelFunctions& load() {
    const std::filesystem::path path = modulePath();
    const KernelFunctions* functions = nullptr;
    try {
        using Entry = const KernelFunctions* (*)();
        functions = reinterpret_cast<Entry>(engine::platform::moduleSymbol(path, kKernelModuleEntry))();
    } catch (const std::runtime_error& error) {
        throw std::runtime_error("the geometry kernel cannot be loaded: " + std::string(error.what()));
    }
    if (!functions || functions->revision != kKernelFunctionsRevision)
        throw std::runtime_error("the geometry kernel " + path.string() + " belongs to another version of the engine");
    functions->setDiagnostics(g_diagnostics);
    functions->setTextFont(g_textFont);
    return *functions;
}

std::once_flag g_loading;
std::atomic<const KernelFunctions*> g_loaded{nullptr};

const KernelFunctions& loaded() {
    std::call_once(g_loading, [] { g_loaded = &load(); });
    return *g_loaded.load();
}

}  // namespace

void setDiagnostics(bool enabled) {
    g_diagnostics = enabled;
    if (const auto* functions = g_loaded.load()) functions->setDiagnostics(enabled);
}

void setTextFont(const std::string& path) {
    g_textFont = path;
    if (const auto* functions = g_loaded.load()) functions->setTextFont(path);
}

std::shared_ptr<ICad> makeCad() { return loaded().makeCad(); }

BodyCheck checkBody(const IBody& body) { return loaded().checkBody(body); }

int edgesOfMoreThanTwoFaces(const IBody& body) { return loaded().edgesOfMoreThanTwoFaces(body); }

StopCheck setThreadStopCheck(StopCheck check) { return loaded().setThreadStopCheck(std::move(check)); }

// A body exists only once the module is loaded, and so does a kernel failure.
std::optional<std::string> kernelFailureMessage(std::exception_ptr error) {
    const auto* functions = g_loaded.load();
    return functions ? functions->kernelFailureMessage(error) : std::nullopt;
}

void rethrowAsGeometryError(std::exception_ptr error) {
    if (const auto* functions = g_loaded.load()) functions->rethrowAsGeometryError(error);
    std::rethrow_exception(error);
}

}  // namespace kernel
