#include "engine/platform/desktop.h"

#include "base/Text.h"
#include "engine/platform/process.h"

namespace engine::platform {
namespace {

constexpr int kDesktopSeconds = 20;

bool someoneHandles(const std::string& scheme) {
    const ProgramResult handler = runProgram({"xdg-mime", "query", "default", "x-scheme-handler/" + scheme}, kDesktopSeconds);
    return handler.status == 0 && !base::trim(handler.output).empty();
}

}  // namespace

bool openUrl(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || !someoneHandles(url.substr(0, colon))) return false;
    return runProgram({"xdg-open", url}, kDesktopSeconds).status == 0;
}

}  // namespace engine::platform
