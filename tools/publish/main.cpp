// cogwright-publish [--key PRIVATE.pem] CATALOGUE OUTPUT
//   Checks the catalogue and writes the pack service into OUTPUT/packs; lists every problem
//   on standard error and exits 1 when the catalogue cannot be published.
// cogwright-publish release [--key PRIVATE.pem] APP DOWNLOADS
//   Packs the app folder APP and writes the signed update description into DOWNLOADS.
#include <iostream>
#include <string>
#include <vector>

#include "tools/publish/Publisher.h"
#include "tools/publish/Release.h"

namespace {

constexpr const char* kUsage =
    "usage: cogwright-publish [--key PRIVATE.pem] CATALOGUE OUTPUT\n"
    "       cogwright-publish release [--key PRIVATE.pem] APP DOWNLOADS\n";

int publishCatalogue(const std::string& catalogue, const std::string& output, const std::string& key) {
    try {
        auto summary = publish::publishCatalogue(catalogue, output, key);
        std::cout << "published " << summary.packs << " packs with " << summary.parts << " parts into " << output
                  << "/packs\n";
        return 0;
    } catch (const publish::CatalogueProblems& problems) {
        std::cerr << "cogwright-publish: the catalogue at " << catalogue << " was not published:\n";
        for (const auto& problem : problems.problems()) std::cerr << "  " << problem << "\n";
    } catch (const std::exception& error) {
        std::cerr << "cogwright-publish: " << error.what() << "\n";
    }
    return 1;
}

int publishRelease(const std::string& app, const std::string& downloads, const std::string& key) {
    try {
        auto summary = publish::publishRelease(app, downloads, key);
        std::cout << "released " << summary.version << " as " << downloads << "/" << summary.file << " ("
                  << summary.bytes << " bytes)\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "cogwright-publish: " << error.what() << "\n";
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool release = !args.empty() && args[0] == "release";
    std::string key = COGWRIGHT_PRIVATE_KEY_FILE;
    std::vector<std::string> positional;
    for (size_t i = release ? 1 : 0; i < args.size(); ++i) {
        if (args[i] == "--key" && i + 1 < args.size())
            key = args[++i];
        else
            positional.push_back(args[i]);
    }
    if (positional.size() != 2) {
        std::cerr << kUsage;
        return 2;
    }
    return release ? publishRelease(positional[0], positional[1], key)
                   : publishCatalogue(positional[0], positional[1], key);
}
