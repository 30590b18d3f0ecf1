// Base64 both ways: what one writes the other reads back, and texts no writer makes are
// refused rather than read as something.
#include <gtest/gtest.h>

#include "base/Base64.h"

namespace {

TEST(Base64, EveryLengthComesBackAsItWent) {
    const std::string binary("\x89PNG\r\n\x1a\n\0\xff", 10);
    for (const std::string& bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                                    std::string("foob"), binary}) {
        const auto back = base::fromBase64(base::base64(bytes));
        ASSERT_TRUE(back.has_value()) << bytes;
        EXPECT_EQ(*back, bytes);
    }
    EXPECT_EQ(base::base64("foob"), "Zm9vYg==");
}

TEST(Base64, TextsNoWriterMakesAreRefused) {
    for (const char* text : {"Zm9", "Zm9vY", "Zg=v", "Z===", "Zm9v\nYg==", "Zm9v Yg==", "Zg==Zg==", "Zm-v"})
        EXPECT_FALSE(base::fromBase64(text).has_value()) << text;
}

}  // namespace
