#pragma once
// Small helpers shared by the kernel's tests: measuring bodies and reading STL files back.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kernel/ICad.h"

namespace kernel_test {

inline kernel::IBody::Exact exactOf(const std::shared_ptr<kernel::IBody>& body) {
    kernel::IBody::Exact exact;
    EXPECT_TRUE(body->describeExact(exact));
    return exact;
}

struct StlFacet {
    float normal[3];
    float v[3][3];
};

struct StlFile {
    std::string header;  // all 80 bytes
    std::uint32_t count = 0;
    std::vector<StlFacet> facets;
    std::uintmax_t size = 0;
};

inline StlFile readStl(const std::filesystem::path& path) {
    StlFile stl;
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    stl.size = bytes.size();
    if (bytes.size() < 84) return stl;
    stl.header = bytes.substr(0, 80);
    std::memcpy(&stl.count, bytes.data() + 80, 4);
    for (std::size_t offset = 84; offset + 50 <= bytes.size(); offset += 50) {
        StlFacet facet;
        std::memcpy(facet.normal, bytes.data() + offset, 12);
        std::memcpy(facet.v, bytes.data() + offset + 12, 36);
        stl.facets.push_back(facet);
    }
    return stl;
}

// Volume enclosed by the facets, positive when every facet winds counter-clockwise seen
// from outside.
inline double signedVolume(const std::vector<StlFacet>& facets) {
    double sum = 0;
    for (const StlFacet& f : facets) {
        const auto& a = f.v[0];
        const auto& b = f.v[1];
        const auto& c = f.v[2];
        sum += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                a[2] * (b[0] * c[1] - b[1] * c[0])) / 6.0;
    }
    return sum;
}

}  // namespace kernel_test
