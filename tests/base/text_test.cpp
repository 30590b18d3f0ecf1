// Checking and mending UTF-8 that came from outside.

#include <gtest/gtest.h>

#include "base/Text.h"

namespace {

TEST(Utf8, WellFormedTextIsKeptAndAnythingElseIsReplaced) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string bytes;
        bool wellFormed;
        std::string shown;
    };
    const Case cases[] = {
        {"ASCII", "plain text\n", true, "plain text\n"},
        {"two to four bytes", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA9", true, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA9"},
        {"a byte that starts nothing", "a\xFF" "b", false, "a" + replacement + "b"},
        {"cut short at the end", "caf\xC3", false, "caf" + replacement},
        {"cut short before more text", "\xE2\x82x", false, replacement + replacement + "x"},
        {"overlong", "\xC0\x80", false, replacement + replacement},
        {"surrogate", "\xED\xA0\x80", false, replacement + replacement + replacement},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, replacement + replacement + replacement + replacement},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base::isUtf8(c.bytes), c.wellFormed);
        EXPECT_EQ(base::asUtf8(c.bytes), c.shown);
        EXPECT_TRUE(base::isUtf8(base::asUtf8(c.bytes)));
    }
}

}  // namespace
