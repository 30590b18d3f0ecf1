#pragma once
// Checking one part of a pack the way the engine will build it, and describing it for the
// index: its declarations through the parameter lint, its kind, and its body built at the
// defaults as one sound solid.

#include <filesystem>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "kernel/ICad.h"
#include "reference/ReferenceLibrary.h"
#include "reference/StandardsLibrary.h"
#include "tools/publish/Sources.h"

namespace publish {

struct CheckedPart {
    engine::Part entry;  // the part's entry in the index
    int proven = 0;        // the kernel revision the script declares it was proven on
    std::shared_ptr<kernel::IBody> body;  // built at the defaults
};

// Loads and builds the part from the staged pack folder; nothing (after reporting why)
// when it fails a check.
std::optional<CheckedPart> checkPart(const SourcePack& pack, const SourcePart& part,
                                     const std::filesystem::path& staged,
                                     const reference::ReferenceLibrary& reference,
                                     const reference::StandardsLibrary& standards, Problems& problems);

// Every field of a kind names a declared parameter, and every natural option is one the
// parameter offers.
void checkKind(const SourcePart& part, const engine::Part& entry, Problems& problems);

}  // namespace publish
