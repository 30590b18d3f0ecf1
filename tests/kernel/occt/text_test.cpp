// Text drawn from DejaVu Sans Bold's glyph outlines: its size, placement, the glyphs that
// kerning moves into each other, the characters the font lacks and the font it comes from.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "kernel/Kernel.h"
#include "tests/kernel/occt/KernelTestSupport.h"

using kernel::IBody;
using kernel::TextAlign;
using kernel_test::exactOf;

namespace {

class TextTest : public ::testing::Test {
protected:
    void TearDown() override { kernel::setTextFont(""); }

    std::shared_ptr<IBody> text(const std::string& line, double size = 5, double height = 0.6,
                                TextAlign align = TextAlign::Left) {
        return cad->createText(line, size, height, align);
    }
    std::string error(const std::string& line) {
        try {
            text(line);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(no error)";
    }

    std::shared_ptr<kernel::ICad> cad = kernel::makeCad();
};

TEST_F(TextTest, AFigureIsOneValidSolidOfItsSizeStandingOnZeroAndCentredOnTheXAxis) {
    const auto eight = text("8");
    const kernel::BodyCheck check = kernel::checkBody(*eight);
    EXPECT_EQ(check.solids, 1);
    EXPECT_TRUE(check.valid);
    const IBody::Exact e = exactOf(eight);
    EXPECT_NEAR(e.zmin, 0, 1e-6);
    EXPECT_NEAR(e.zmax, 0.6, 1e-6);
    // Round figures overshoot the capital height a little at top and bottom: 5.19 mm here.
    EXPECT_NEAR(e.ymax - e.ymin, 5, 0.2);
    EXPECT_NEAR(e.xmin, 0, 1e-6);
    // The flat-topped 1 stands on the baseline at y = -2.5 and reaches the capital height.
    const IBody::Exact one = exactOf(text("1"));
    EXPECT_NEAR(one.ymin, -2.5, 1e-6);
    EXPECT_NEAR(one.ymax, 2.5, 1e-6);
    EXPECT_NEAR(exactOf(text("1", 10)).ymax, 5, 1e-6);
}

TEST_F(TextTest, GlyphsAreLaidOutAlongX) {
    const IBody::Exact one = exactOf(text("1"));
    const auto line = text("1234567");
    const IBody::Exact seven = exactOf(line);
    EXPECT_GT(seven.xmax - seven.xmin, 6 * (one.xmax - one.xmin));
    EXPECT_EQ(kernel::checkBody(*line).solids, 7);
    // A space moves the glyphs apart and draws nothing.
    const IBody::Exact spaced = exactOf(text("1 1"));
    EXPECT_NEAR(spaced.volume, 2 * one.volume, 1e-6 * one.volume);
    EXPECT_GT(spaced.xmax - spaced.xmin, exactOf(text("11")).xmax);
}

TEST_F(TextTest, AlignmentPutsTheDrawnExtentAgainstXZero) {
    for (const std::string line : {"M8", "1", "Label 42"}) {
        SCOPED_TRACE(line);
        const IBody::Exact left = exactOf(text(line, 5, 0.6, TextAlign::Left));
        const IBody::Exact centre = exactOf(text(line, 5, 0.6, TextAlign::Centre));
        const IBody::Exact right = exactOf(text(line, 5, 0.6, TextAlign::Right));
        EXPECT_NEAR(left.xmin, 0, 1e-6);
        EXPECT_NEAR((centre.xmin + centre.xmax) / 2, 0, 1e-6);
        EXPECT_NEAR(right.xmax, 0, 1e-6);
        EXPECT_NEAR(centre.xmax - centre.xmin, left.xmax - left.xmin, 1e-6);
        EXPECT_NEAR(centre.ymin, left.ymin, 1e-9);
    }
}

TEST_F(TextTest, GlyphsThatKerningPushesTogetherAreUnited) {
    // K and A overlap once kerned; so do Y and Y.
    for (const std::string line : {"KA", "YY"}) {
        SCOPED_TRACE(line);
        const auto pair = text(line);
        const kernel::BodyCheck check = kernel::checkBody(*pair);
        EXPECT_EQ(check.solids, 1);
        EXPECT_TRUE(check.valid);
        const double apart = exactOf(text(line.substr(0, 1))).volume + exactOf(text(line.substr(1))).volume;
        EXPECT_LT(exactOf(pair).volume, apart);
    }
    // The dot of an i stays a solid of its own.
    EXPECT_EQ(kernel::checkBody(*text("i")).solids, 2);
}

TEST_F(TextTest, ErrorsNameWhatIsMissing) {
    EXPECT_EQ(error("M8 中"), "the font DejaVuSans-Bold.ttf has no glyph for '中' (U+4E2D)");
    EXPECT_EQ(error("\t"), "the font DejaVuSans-Bold.ttf has no glyph for '\t' (U+0009)");
    EXPECT_EQ(error("   "), "the text '   ' has no glyph to draw");
}

TEST_F(TextTest, TheFontCanBeAnotherFile) {
    const std::filesystem::path regular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    ASSERT_TRUE(std::filesystem::exists(regular));
    kernel::setTextFont(regular.string());
    // The regular weight's strokes are thinner: less volume at the same size.
    const double regularVolume = exactOf(text("8")).volume;
    kernel::setTextFont("");
    EXPECT_LT(regularVolume, 0.8 * exactOf(text("8")).volume);

    kernel::setTextFont("/nonexistent/font.ttf");
    EXPECT_EQ(error("8"), "the font file /nonexistent/font.ttf cannot be read as a TrueType font");
}

}  // namespace
