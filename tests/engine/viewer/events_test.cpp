// The event stream's rounds, in this process against a sandboxed engine home.

#include <cstdlib>

#include <gtest/gtest.h>

#include "engine/viewer/events.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::writeFile;

TEST(EventStream, SendsBothStampsFirstThenChangesThenAKeepAliveEveryThirtiethQuietRound) {
    testing_support::TempDir home;
    ::setenv("COGWRIGHT_HOME", home.path().c_str(), 1);
    engine::EventStream stream;
    EXPECT_EQ(stream.next(), "event: history\ndata: 0:0\n\nevent: activity\ndata: 0:0\n\n");
    for (int round = 1; round < 30; ++round) EXPECT_EQ(stream.next(), "") << round;
    EXPECT_EQ(stream.next(), ": still here\n\n");

    writeFile(home / "activity.jsonl", "{}\n");
    const std::string stamp = engine::fileStampText(home / "activity.jsonl");
    EXPECT_TRUE(stamp.starts_with("3:")) << stamp;
    EXPECT_EQ(stream.next(), "event: activity\ndata: " + stamp + "\n\n");
    for (int round = 1; round < 30; ++round) EXPECT_EQ(stream.next(), "") << round;
    EXPECT_EQ(stream.next(), ": still here\n\n");
    ::unsetenv("COGWRIGHT_HOME");
}

}  // namespace
