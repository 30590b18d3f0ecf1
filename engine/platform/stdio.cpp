#include "engine/platform/stdio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace engine {
namespace {

FILE* g_reservedStdout = nullptr;

}  // namespace

void reserveStdout() {
    if (g_reservedStdout) return;
    std::fflush(stdout);
    int duplicate = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) throw std::runtime_error("cannot reserve the standard output");
    g_reservedStdout = fdopen(duplicate, "w");
    if (!g_reservedStdout) throw std::runtime_error("cannot reserve the standard output");
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

void emit(const std::string& text) {
    reserveStdout();
    std::fwrite(text.data(), 1, text.size(), g_reservedStdout);
    std::fflush(g_reservedStdout);
}

}  // namespace engine
