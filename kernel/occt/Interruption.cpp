/*
 * Holds each thread's stop check, which running OCCT operations poll until it first says stop.
 */
#include "kernel/occt/Interruption.h"

namespace kernel {

namespace {

thread_local StopCheck t_check;

}  // namespace

StopCheck setThreadStopCheck(StopCheck check) {
    StopCheck previous = std::move(t_check);
    t_check = std::move(check);
    return previous;
}

// Copied because worker threads polling UserBreak have their own t_check.
InterruptibleProgress::InterruptibleProgress() : check_(t_check) {}

Standard_Boolean InterruptibleProgress::UserBreak() {
    if (!stopped_ && check_ && check_()) stopped_ = true;
    return stopped_;
}

}  // namespace kernel
