#pragma once
// Kernel-internal: the thread's deadline as OCCT's long operations see it, through a
// progress indicator whose user break is the deadline passing.

#include <Message_ProgressIndicator.hxx>
#include <Message_ProgressRange.hxx>

#include <atomic>

#include "kernel/Kernel.h"

namespace kernel {

// One long operation's progress, stopped once the deadline of the thread that began it has
// passed (operations that run in parallel ask from their own threads).
class DeadlineProgress : public Message_ProgressIndicator {
public:
    DeadlineProgress();
    Standard_Boolean UserBreak() override;
    void Show(const Message_ProgressScope&, const Standard_Boolean) override {}
    // Whether the operation was stopped by the deadline.
    bool stopped() const { return stopped_; }

private:
    Deadline deadline_;
    std::atomic<bool> stopped_{false};
};

// Hands an operation its range: Message_ProgressRange range = WithinDeadline().range().
// Keep the object for as long as the operation runs.
class WithinDeadline {
public:
    WithinDeadline() : progress_(new DeadlineProgress) {}
    Message_ProgressRange range() { return progress_->Start(); }
    bool stopped() const { return progress_->stopped(); }

private:
    Handle(DeadlineProgress) progress_;
};

}  // namespace kernel
