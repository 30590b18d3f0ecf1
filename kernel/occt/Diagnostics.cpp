#include "kernel/occt/Diagnostics.h"

#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>

#include <atomic>
#include <iostream>
#include <mutex>

#include "kernel/Kernel.h"
#include "kernel/occt/occtCad.h"

namespace kernel {
namespace {

std::atomic<bool> g_diagnostics{false};
std::mutex g_messengerMutex;
int g_messengerState = -1;  // what the messenger was last set to: -1 not yet, 0 quiet, 1 printing

}  // namespace

Diagnostic::~Diagnostic() {
    if (g_diagnostics) std::cerr << line_.str() << std::endl;
}

void setDiagnostics(bool enabled) {
    g_diagnostics = enabled;
    routeKernelMessages();
}

// OCCT's messenger prints to standard output by default (the STEP writer's statistics among
// it): it prints to standard error while diagnostics are on, and nowhere otherwise.
void routeKernelMessages() {
    std::lock_guard lock(g_messengerMutex);
    const int wanted = g_diagnostics ? 1 : 0;
    if (g_messengerState == wanted) return;
    const Handle(Message_Messenger)& messenger = Message::DefaultMessenger();
    messenger->ChangePrinters().Clear();
    if (wanted) messenger->AddPrinter(new Message_PrinterOStream("cerr", Standard_False));
    g_messengerState = wanted;
}

}  // namespace kernel
