#include "Outside/Vaultring/VaultringSharingGroupManager.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"

TEST(VaultringSharingGroupManager, AnswersFromTheAvailabilityList) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    VaultringSharingGroupManager manager(dir / "sharing" / "handle-availability.json");
    auto check = [&](const std::string& handle) {
        std::optional<outside::Result<bool>> answer;
        manager.checkAvailabilityForHandle(handle, [&](outside::Result<bool> r) { answer = std::move(r); });
        EXPECT_FALSE(answer) << "answered on the service's queue, not in the call";
        scheduler.runUntilIdle();
        return answer;
    };
    auto none = check("ada@example.com");
    ASSERT_TRUE(none && *none);
    EXPECT_FALSE(**none) << "no list: no device known";

    ASSERT_TRUE(manager.setAvailability("ada@example.com", true));
    ASSERT_TRUE(manager.setAvailability("+14155550100", false));
    const std::pair<const char*, bool> cases[] = {{"ada@example.com", true}, {"+14155550100", false}, {"bo@example.com", false}};
    for (const auto& [handle, available] : cases) {
        auto answer = check(handle);
        ASSERT_TRUE(answer && *answer) << handle;
        EXPECT_EQ(**answer, available) << handle;
    }

    std::ofstream(dir / "sharing" / "handle-availability.json", std::ofstream::trunc) << R"({"ada@example.com": "yes"})";
    auto broken = check("ada@example.com");
    ASSERT_TRUE(broken);
    EXPECT_FALSE(*broken);
    EXPECT_FALSE(manager.setAvailability("bo@example.com", true)) << "a list it cannot read is never overwritten";
}
