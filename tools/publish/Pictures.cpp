#include "tools/publish/Pictures.h"

#include <stdexcept>

#include "base/Base64.h"
#include "engine/mesh/stl.h"
#include "engine/tools/illustrations.h"
#include "kernel/Kernel.h"

namespace publish {

std::map<std::string, std::string> picturesOf(const engine::Part& entry, kernel::IBody& body,
                                              const std::filesystem::path& scratch) {
    const std::filesystem::path stl = scratch / (entry.id + ".stl");
    if (!kernel::reportingKernelFailures([&] { return body.exportSTL(stl.string()); }))
        throw std::runtime_error(entry.id + " built but would not tessellate");
    const engine::TriangleSoup mesh = engine::readStl(stl.string());
    std::filesystem::remove(stl);
    std::map<std::string, std::string> files;
    for (const auto& picture : {engine::listIllustration(entry), engine::fullIllustration(entry)})
        files["pictures/" + engine::illustrationFile(entry.id, picture)] = base::base64(engine::drawIllustration(mesh, picture));
    return files;
}

}  // namespace publish
