// A profile's history in a temporary folder, a local context service that knows two topics,
// and the scheduler that runs their queues.
#pragma once

#include <gtest/gtest.h>

#include "Outside/Ambrel/AmbrelContextClient.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/History/KRTHistory.h"

class ForYouTopicsFixture : public ::testing::Test {
protected:
    static constexpr double kDay = 86400;
    // A start well after the reference date, so that "a week before now" is a real date.
    static constexpr outside::Date kStart{800000000};

    static outside::URL url(const char* text) { return *outside::URL::parse(text); }

    // Visits `address` `daysAgo` days before the scheduler's now.
    void visit(const char* address, double daysAgo = 0) {
        ASSERT_TRUE(history->recordVisit(url(address), "", outside::dispatch::wallNow().addingSeconds(-daysAgo * kDay)).ok());
    }
    void tag(const char* identifier, const char* title, const char* address) {
        history->addTagWithIdentifier(identifier, title, url(address), 200, [](outside::Status status) { ASSERT_TRUE(status.ok()); });
        scheduler.runUntilIdle();
    }

    outside::dispatch::TestScheduler scheduler{kStart};
    outside::testing::TemporaryDirectory folder;
    std::shared_ptr<KRTHistory> history = *KRTHistory::openInProfileFolder(folder.path() / "Profile");
    std::shared_ptr<outside::ambrel::ContextClient> client = std::make_shared<outside::ambrel::ContextClient>(
        std::vector<outside::ambrel::ContextClient::Topic>{{"Q100", "Elections (news.example)", {"election", "vote"}},
                                                           {"Q200", "Tides", {"tide"}}});
};
