#include "engine/platform/stdio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "engine/platform/files.h"

namespace engine {
namespace {

int g_reservedStdout = -1;

}  // namespace

void reserveStdout() {
    if (g_reservedStdout >= 0) return;
    std::fflush(stdout);
    g_reservedStdout = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (g_reservedStdout < 0) throw std::runtime_error("cannot reserve the standard output");
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

bool emit(const std::string& text) {
    reserveStdout();
    return platform::writeAll(g_reservedStdout, text);
}

}  // namespace engine
