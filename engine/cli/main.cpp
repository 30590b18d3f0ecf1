/*
 * Starts the engine by turning argv after its first element into strings for the command runner.
 */
#include "engine/cli/cli.h"

int main(int argc, char** argv) { return engine::runCommandLine({argv + 1, argv + argc}); }
