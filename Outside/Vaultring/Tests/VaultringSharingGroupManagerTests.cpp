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

TEST(VaultringSharingGroupManager, AsksTheDirectoryInPlaceOfTheList) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    const auto file = dir / "sharing" / "handle-availability.json";
    ASSERT_TRUE(VaultringSharingGroupManager(file).setAvailability("ada@example.com", true));
    std::vector<std::string> asked;
    auto directory = [&](const std::string& handle) -> outside::Result<bool> {
        asked.push_back(handle);
        if (handle == "down@example.com") return outside::Error("test", 7);
        return handle == "bo@example.com";
    };
    auto check = [&](VaultringSharingGroupManager& manager, const std::string& handle) {
        std::optional<outside::Result<bool>> answer;
        const auto before = asked.size();
        manager.checkAvailabilityForHandle(handle, [&](outside::Result<bool> r) { answer = std::move(r); });
        EXPECT_EQ(asked.size(), before) << "asked on the service's queue, not in the call";
        scheduler.runUntilIdle();
        return answer;
    };
    VaultringSharingGroupManager manager(file, directory);
    const std::pair<const char*, bool> cases[] = {{"bo@example.com", true}, {"ada@example.com", false}};
    for (const auto& [handle, available] : cases) {
        auto answer = check(manager, handle);
        ASSERT_TRUE(answer && *answer) << handle;
        EXPECT_EQ(**answer, available) << handle << ": the directory's answer, not the list's";
    }
    auto down = check(manager, "down@example.com");
    ASSERT_TRUE(down);
    ASSERT_FALSE(*down);
    EXPECT_TRUE(down->error().is("test", 7));

    // The shared managers ask the installed directory, and the list again once it is taken away.
    VaultringSharingGroupManager::setDirectory(directory);
    auto installed = check(*VaultringSharingGroupManager::sharedManager(), "bo@example.com");
    VaultringSharingGroupManager::setDirectory({});
    ASSERT_TRUE(installed && *installed);
    EXPECT_TRUE(**installed);
    asked.clear();
    auto removed = check(*VaultringSharingGroupManager::sharedManager(), "bo@example.com");
    ASSERT_TRUE(removed);
    EXPECT_TRUE(asked.empty());
}
