#pragma once
// A temporary user whose variables are set in this process's own environment for as long as
// it lives, for benchmarks that run the engine with the environment they pass on.

#include <stdlib.h>

#include "tests/support/TempDir.h"

namespace testing_support {

class EnvironmentUser {
public:
    EnvironmentUser() {
        for (const auto& [name, value] : sandbox_.env()) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    const Sandbox& sandbox() const { return sandbox_; }

private:
    Sandbox sandbox_;
};

}  // namespace testing_support
