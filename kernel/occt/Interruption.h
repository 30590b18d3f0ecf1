#pragma once
// Kernel-internal: the thread's stop check as OCCT's long operations see it, through a
// progress indicator whose user break is the check saying stop.

#include <Message_ProgressIndicator.hxx>
#include <Message_ProgressRange.hxx>

#include <atomic>

#include "kernel/Kernel.h"

namespace kernel {

// One long operation's progress, stopped once the stop check of the thread that began it
// says so (operations that run in parallel ask from their own threads).
class InterruptibleProgress : public Message_ProgressIndicator {
public:
    InterruptibleProgress();
    Standard_Boolean UserBreak() override;
    void Show(const Message_ProgressScope&, const Standard_Boolean) override {}
    // Whether the operation was stopped.
    bool stopped() const { return stopped_; }

private:
    StopCheck check_;
    std::atomic<bool> stopped_{false};
};

// Hands an operation its range: Interruptible work; op.Build(work.range()). Keep the object
// for as long as the operation runs.
class Interruptible {
public:
    Interruptible() : progress_(new InterruptibleProgress) {}
    Message_ProgressRange range() { return progress_->Start(); }
    bool stopped() const { return progress_->stopped(); }

private:
    Handle(InterruptibleProgress) progress_;
};

}  // namespace kernel
