#include "kernel/occt/Deadline.h"

namespace kernel {

namespace {

thread_local Deadline t_deadline = Deadline::max();

}  // namespace

Deadline setThreadDeadline(Deadline deadline) {
    const Deadline previous = t_deadline;
    t_deadline = deadline;
    return previous;
}

DeadlineProgress::DeadlineProgress() : deadline_(t_deadline) {}

Standard_Boolean DeadlineProgress::UserBreak() {
    if (std::chrono::steady_clock::now() > deadline_) stopped_ = true;
    return stopped_;
}

}  // namespace kernel
