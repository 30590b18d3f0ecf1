#include "engine/platform/modules.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace engine::platform {

namespace {

std::string loaderError() {
    const char* reason = dlerror();
    return reason ? reason : "unknown reason";
}

}  // namespace

void* moduleSymbol(const std::filesystem::path& module, const char* symbol) {
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(loaderError());
    dlerror();
    void* address = dlsym(handle, symbol);
    if (!address) throw std::runtime_error(module.string() + ": " + loaderError());
    return address;
}

}  // namespace engine::platform
