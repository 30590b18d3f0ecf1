#pragma once
// Kernel-internal: the kernel's diagnostic lines. They reach standard error only while
// diagnostics are on (kernel::setDiagnostics), so that by default a caller reading one
// document from standard error sees nothing else.

#include <Standard_Failure.hxx>

#include <sstream>
#include <string>

namespace kernel {

// One diagnostic line, written when the object goes out of scope:
// Diagnostic() << "Error: " << what << " failed";
class Diagnostic {
public:
    Diagnostic() = default;
    Diagnostic(const Diagnostic&) = delete;
    Diagnostic& operator=(const Diagnostic&) = delete;
    ~Diagnostic();

    template <class T>
    Diagnostic& operator<<(const T& value) {
        line_ << value;
        return *this;
    }

private:
    std::ostringstream line_;
};

// A kernel failure as the kernel prints it.
inline std::string failureText(const Standard_Failure& failure) {
    std::ostringstream out;
    failure.Print(out);
    return out.str();
}

}  // namespace kernel
