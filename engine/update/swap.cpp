#include "engine/update/swap.h"

#include <string>

#include "engine/home/home.h"
#include "engine/platform/process.h"

namespace engine {

// Waits for the app to end, moves the old folder into the staging folder and the new one
// into its place; when either move fails and no app is left in place, the old one goes
// back. Then the app in place starts, detached.
const char* const kSwapScript = R"(#!/bin/sh
pid="$1"; app="$2"; fresh="$3"; staging="$4"
while kill -0 "$pid" 2>/dev/null; do sleep 0.2; done
old="$staging/previous"
if mv "$app" "$old" && mv "$fresh" "$app"; then
  rm -rf "$staging"
else
  [ -d "$app" ] || mv "$old" "$app"
fi
setsid "$app/bin/cogwright" </dev/null >/dev/null 2>&1 &
)";

bool startSwap(int pid, const std::filesystem::path& app, const std::filesystem::path& fresh,
               const std::filesystem::path& staging) {
    const std::filesystem::path script = staging / "swap.sh";
    writeText(script, kSwapScript);
    return platform::startDetached({"/bin/sh", script.string(), std::to_string(pid), app.string(), fresh.string(),
                                    staging.string()});
}

}  // namespace engine
