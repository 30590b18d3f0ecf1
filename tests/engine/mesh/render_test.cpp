// Pictures of meshes, decoded by libpng as any image viewer would.
#include <gtest/gtest.h>

#include <png.h>

#include <array>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "engine/mesh/render.h"

namespace {

using engine::TriangleSoup;
using json = nlohmann::json;

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    std::array<int, 3> at(int row, int column) const {
        const unsigned char* p = &rgb[(static_cast<std::size_t>(row) * width + column) * 3];
        return {p[0], p[1], p[2]};
    }
};

Image decode(const std::string& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Image out;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return out;
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return out;
}

// A box from (0,0,0) to (x,y,z), 12 triangles wound outward.
TriangleSoup box(double x, double y, double z) {
    const double p[8][3] = {{0, 0, 0}, {x, 0, 0}, {x, y, 0}, {0, y, 0}, {0, 0, z}, {x, 0, z}, {x, y, z}, {0, y, z}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    TriangleSoup soup;
    for (const auto& f : faces)
        for (int corner : f) soup.insert(soup.end(), p[corner], p[corner] + 3);
    return soup;
}

const std::array<int, 3> kWhite{255, 255, 255}, kSeparator{200, 200, 200}, kOutline{30, 40, 60};

TEST(Render, ViewsSideBySideWithSeparators) {
    json info;
    const Image three = decode(engine::render(box(10, 10, 10), info, 400));
    ASSERT_EQ(three.width, 1200);
    ASSERT_EQ(three.height, 400);
    for (int column : {0, 400, 800}) EXPECT_EQ(three.at(200, column), kSeparator) << column;
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0]["view"], "iso");
    EXPECT_EQ(info[1]["view"], "front");
    EXPECT_EQ(info[2]["view"], "top");

    const Image one = decode(engine::render(box(10, 10, 10), info, {"side"}, 800));
    EXPECT_EQ(one.width, 800);
    EXPECT_EQ(one.height, 800);
}

TEST(Render, CubeFromTheFrontFillsTheViewInsideItsMarginWithAnOutline) {
    json info;
    const int S = 200;
    const Image image = decode(engine::render(box(10, 10, 10), info, {"front"}, S));
    ASSERT_EQ(image.width, S);
    const auto face = image.at(S / 2, S / 2);
    EXPECT_NE(face, kWhite);
    EXPECT_NE(face, kOutline);
    EXPECT_EQ(image.at(S / 2, 8), kWhite);       // inside the 16-pixel margin
    EXPECT_EQ(image.at(S / 2, 15), kOutline);    // the silhouette's line, just outside
    EXPECT_EQ(image.at(S / 2, 16), face);        // the face begins at the margin
    EXPECT_EQ(image.at(S / 2, S - 17), kOutline);  // and its line just inside on the far side
    EXPECT_EQ(image.at(8, S / 2), kWhite);
    EXPECT_DOUBLE_EQ(info[0]["mm_per_pixel"].get<double>(), 0.06);  // 10 mm over 168 pixels, rounded
}

TEST(Render, MillimetresPerPixelFollowTheLargerExtent) {
    json info;
    engine::render(box(10, 1, 20), info, {"front", "top"}, 360);
    EXPECT_DOUBLE_EQ(info[0]["mm_per_pixel"].get<double>(), 0.061);  // 20 mm over 328 pixels
    EXPECT_DOUBLE_EQ(info[1]["mm_per_pixel"].get<double>(), 0.03);   // 10 mm over 328 pixels
}

TEST(Render, FaceSeenEdgeOnAndEmptyMeshDrawNothing) {
    json info;
    const TriangleSoup upright = {0, 0, 0, 10, 0, 0, 0, 0, 10};  // in the XZ plane, seen from above
    for (const TriangleSoup& soup : {upright, TriangleSoup{}}) {
        const Image image = decode(engine::render(soup, info, {"top"}, 100));
        ASSERT_EQ(image.width, 100);
        for (int r = 0; r < 100; ++r)
            for (int c = 1; c < 100; ++c) ASSERT_EQ(image.at(r, c), kWhite) << r << "," << c;
    }
    EXPECT_EQ(info[0]["mm_per_pixel"], 0);
}

TEST(Render, UnknownViewIsRefusedByName) {
    json info;
    try {
        engine::render(box(1, 1, 1), info, {"front", "back"}, 100);
        FAIL() << "drew a view that does not exist";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no view 'back': iso, under, front, top or side");
    }
}

TEST(Render, PngIsRgbWithOneDataChunk) {
    json info;
    const std::string png = engine::render(box(3, 4, 5), info, 64);
    ASSERT_EQ(png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)), 0);
    EXPECT_EQ(png[8 + 8 + 9], 2);  // IHDR colour type: RGB
    std::size_t chunks = 0;
    for (std::size_t at = png.find("IDAT"); at != std::string::npos; at = png.find("IDAT", at + 1)) ++chunks;
    EXPECT_EQ(chunks, 1u);
}

TEST(Base64, TheStandardVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(base::base64(bytes), text) << text;
}

}  // namespace
