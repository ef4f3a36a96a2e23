#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Outside/Marrowin/Support/KRTAsyncSerialRunner.h"

namespace {

using Finished = KRTAsyncSerialRunner::Finished;

// Bodies run one at a time in the order handed over, each caller hears its own body's error, and
// a runner that goes answers the running body's caller and the waiting ones with ECANCELED.
TEST(KRTAsyncSerialRunnerTest, BodiesRunInTurnAndAGoneRunnerCancelsWhatIsLeft) {
    auto runner = KRTAsyncSerialRunner::init();
    std::vector<std::string> events;
    std::vector<Finished> open;
    std::vector<std::optional<outside::Error>> answers;
    for (int i = 0; i < 3; ++i) {
        runner->run(
            [&events, &open, i](Finished finished) {
                events.push_back("start " + std::to_string(i));
                open.push_back(std::move(finished));
            },
            [&answers](std::optional<outside::Error> error) { answers.push_back(error); });
    }
    ASSERT_EQ(events, std::vector<std::string>{"start 0"});
    open[0](outside::Error("Test", 7));
    open[0](std::nullopt);  // a second call changes nothing
    ASSERT_EQ(events, (std::vector<std::string>{"start 0", "start 1"}));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0] && answers[0]->is("Test", 7));

    runner.reset();
    ASSERT_EQ(answers.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) EXPECT_TRUE(answers[i] && answers[i]->is("NSPOSIXErrorDomain", ECANCELED)) << i;
    open[1](std::nullopt);  // the running body ends after its runner: nothing more is answered
    EXPECT_EQ(answers.size(), 3u);
    EXPECT_EQ(events.size(), 2u);
}

}  // namespace
