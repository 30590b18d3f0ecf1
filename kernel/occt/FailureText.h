#pragma once
// Kernel-internal: a kernel failure as the one line the kernel writes to standard error.

#include <Standard_Failure.hxx>

#include <sstream>
#include <string>

namespace kernel {

inline std::string failureText(const Standard_Failure& failure) {
    std::ostringstream out;
    failure.Print(out);
    return out.str();
}

}  // namespace kernel
