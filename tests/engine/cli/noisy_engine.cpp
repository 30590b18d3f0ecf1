#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "engine/cli/cli.h"
#include "engine/platform/stdio.h"

int main(int argc, char** argv) {
    engine::reserveStdout();
    std::cout << "noise from std::cout" << std::endl;
    std::printf("noise from printf\n");
    std::fflush(stdout);
    if (std::system("echo noise from a child process") != 0) return 3;
    return engine::runCommandLine({argv + 1, argv + argc});
}
