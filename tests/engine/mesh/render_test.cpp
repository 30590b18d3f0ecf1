// Pictures of meshes, decoded by libpng as any image viewer would.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "engine/mesh/render.h"
#include "tests/support/MeshReaders.h"

namespace {

using engine::TriangleSoup;
using json = nlohmann::json;
using testing_support::box;
using testing_support::Picture;
using testing_support::decodePng;

const std::vector<int> kWhite{255, 255, 255}, kSeparator{200, 200, 200}, kOutline{30, 40, 60};

TEST(Render, ViewsSideBySideWithSeparators) {
    json info;
    // Without a list of views three are drawn, each 400 pixels square, in the order info reports
    // them.
    const Picture three = decodePng(engine::render(box(10, 10, 10), info, 400));
    ASSERT_EQ(three.width, 1200);
    ASSERT_EQ(three.height, 400);
    // Each view has its separator in its own first column, so the leftmost view has one at column
    // 0 too.
    for (int column : {0, 400, 800}) EXPECT_EQ(three.at(200, column), kSeparator) << column;
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0]["view"], "iso");
    EXPECT_EQ(info[1]["view"], "front");
    EXPECT_EQ(info[2]["view"], "top");

    // info is passed in again still holding three entries; here only the picture is examined.
    const Picture one = decodePng(engine::render(box(10, 10, 10), info, {"side"}, 800));
    EXPECT_EQ(one.width, 800);
    EXPECT_EQ(one.height, 800);
}

TEST(Render, CubeFromTheFrontFillsTheViewInsideItsMarginWithAnOutline) {
    json info;
    // Two margins of 16 leave 168 pixels, so the face covers columns 16 to 183.
    const int S = 200;
    const Picture image = decodePng(engine::render(box(10, 10, 10), info, {"front"}, S));
    ASSERT_EQ(image.width, S);
    // The shade of the face is taken from the middle rather than written down, so the lighting may
    // change without touching this test.
    const auto face = image.at(S / 2, S / 2);
    EXPECT_NE(face, kWhite);
    EXPECT_NE(face, kOutline);
    EXPECT_EQ(image.at(S / 2, 8), kWhite);       // inside the 16-pixel margin
    EXPECT_EQ(image.at(S / 2, 15), kOutline);    // the silhouette's line, just outside
    EXPECT_EQ(image.at(S / 2, 16), face);        // the face begins at the margin
    // S - 17 is 183, the face's last column. On the near side the line lies at 15, outside the
    // face, and on this side it covers the face's own edge.
    EXPECT_EQ(image.at(S / 2, S - 17), kOutline);  // and its line just inside on the far side
    EXPECT_EQ(image.at(8, S / 2), kWhite);
    EXPECT_DOUBLE_EQ(info[0]["mm_per_pixel"].get<double>(), 0.06);  // 10 mm over 168 pixels, rounded
}

TEST(Render, MillimetresPerPixelFollowTheLargerExtent) {
    json info;
    // Each view has its own scale even within one picture. The box measures 10 by 20 from the
    // front and 10 by 1 from above, and 360 - 32 leaves 328 pixels.
    engine::render(box(10, 1, 20), info, {"front", "top"}, 360);
    EXPECT_DOUBLE_EQ(info[0]["mm_per_pixel"].get<double>(), 0.061);  // 20 mm over 328 pixels
    EXPECT_DOUBLE_EQ(info[1]["mm_per_pixel"].get<double>(), 0.03);   // 10 mm over 328 pixels
}

TEST(Render, FaceSeenEdgeOnAndEmptyMeshDrawNothing) {
    json info;
    // All three corners have y = 0, so from above the triangle shrinks to a line without area.
    const TriangleSoup upright = {0, 0, 0, 10, 0, 0, 0, 0, 10};  // in the XZ plane, seen from above
    for (const TriangleSoup& soup : {upright, TriangleSoup{}}) {
        const Picture image = decodePng(engine::render(soup, info, {"top"}, 100));
        ASSERT_EQ(image.width, 100);
        // Columns start at 1 because column 0 holds the separator.
        for (int r = 0; r < 100; ++r)
            for (int c = 1; c < 100; ++c) ASSERT_EQ(image.at(r, c), kWhite) << r << "," << c;
    }
    // The empty mesh was drawn last, so this is its entry: with no extent to scale, the figure is
    // 0 rather than the result of a division.
    EXPECT_EQ(info[0]["mm_per_pixel"], 0);
}

TEST(Render, UnknownViewIsRefusedByName) {
    json info;
    try {
        // One unknown name refuses the whole call, even after a valid one, and the message names
        // the first culprit and the choices.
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
    // Byte 25: the signature takes 8, the chunk's length and type 8, then width and height 4 each
    // and the bit depth 1.
    EXPECT_EQ(png[8 + 8 + 9], 2);  // IHDR colour type: RGB
    std::size_t chunks = 0;
    // Searching on from at + 1 is what moves the loop forward; from at it would find the same
    // place for ever.
    for (std::size_t at = png.find("IDAT"); at != std::string::npos; at = png.find("IDAT", at + 1)) ++chunks;
    EXPECT_EQ(chunks, 1u);
}

TEST(Base64, TheStandardVectors) {
    // Three bytes make four characters; one left over ends in two equals signs and two left over
    // in one. The last case has bytes above 127 and a zero, so it needs an explicit length and
    // fails if bytes are taken as signed.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(base::base64(bytes), text) << text;
}

}  // namespace
