#pragma once
// The maker's side of an app update: the app folder packed as a release archive, with the
// signed description the engine's update-app reads.

#include <cstdint>
#include <filesystem>
#include <string>

namespace publish {

struct ReleaseSummary {
    std::string version;
    std::string file;
    std::uint64_t bytes = 0;
};

// Packs the app folder `app` (its version named by app.json, which its engine has to
// report) into `downloads` as Cogwright-VERSION-linux.tar.gz, with every member under
// Cogwright/, and writes beside it linux.json describing the archive and linux.json.sig,
// its signature under the Ed25519 private key in `privateKey`.
ReleaseSummary publishRelease(const std::filesystem::path& app, const std::filesystem::path& downloads,
                              const std::filesystem::path& privateKey);

}  // namespace publish
