#pragma once
// Kernel-internal: the threaded rod and its process-wide cache. Includes OCCT; outside
// the kernel a rod is made through ICad::createThreadedRod.

#include <TopoDS_Shape.hxx>

#include <cstddef>
#include <mutex>

#include "kernel/ICad.h"

namespace kernel {

// Builds (or copies from the cache) a solid externally threaded rod along +Z from z = 0 to
// `height`. Every caller receives its own deep copy. Failures are raised as
// Standard_Failure with a "threaded_rod..." message.
TopoDS_Shape makeThreadedRod(const ThreadSpec& spec);

// A rod may have at most this many turns of thread (height / pitch). The longest rod of
// the finest pitch the catalogue offers (300 mm at 0.35 mm) has 857 and already takes
// about 3 GB and a minute and a quarter to build; thousands of turns would run for minutes.
constexpr double kMaxThreadTurns = 1000;

// Lead screws come with up to eight starts; more crowd a printed thread past holding.
constexpr int kMaxThreadStarts = 8;

// Pipe threads taper 1 in 16 on the diameter; a quarter is already more cone than thread.
constexpr double kMaxThreadSlope = 0.25;

// Guards the rod cache; never held while a rod is being built.
extern std::mutex g_threadMutex;

// The cache holds at most this many rods; a store into a full cache empties it first.
constexpr std::size_t kThreadCacheLimit = 64;

// Observers of the cache, for tests and benchmarks.
std::size_t threadCacheSize();
// How many rods this process has built from scratch (cache misses that got to the sweep).
std::size_t threadBuildCount();
// Empties the cache.
void clearThreadCache();

}  // namespace kernel
