// cogwright-publish [--key PRIVATE.pem] CATALOGUE OUTPUT
// Checks the catalogue and writes the pack service into OUTPUT/packs; lists every problem
// on standard error and exits 1 when the catalogue cannot be published.
#include <iostream>
#include <string>
#include <vector>

#include "tools/publish/Publisher.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string key = COGWRIGHT_PRIVATE_KEY_FILE;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--key" && i + 1 < args.size())
            key = args[++i];
        else
            positional.push_back(args[i]);
    }
    if (positional.size() != 2) {
        std::cerr << "usage: cogwright-publish [--key PRIVATE.pem] CATALOGUE OUTPUT\n";
        return 2;
    }
    try {
        auto summary = publish::publishCatalogue(positional[0], positional[1], key);
        std::cout << "published " << summary.packs << " packs with " << summary.parts << " parts into "
                  << positional[1] << "/packs\n";
        return 0;
    } catch (const publish::CatalogueProblems& problems) {
        std::cerr << "cogwright-publish: the catalogue at " << positional[0] << " was not published:\n";
        for (const auto& problem : problems.problems()) std::cerr << "  " << problem << "\n";
    } catch (const std::exception& error) {
        std::cerr << "cogwright-publish: " << error.what() << "\n";
    }
    return 1;
}
