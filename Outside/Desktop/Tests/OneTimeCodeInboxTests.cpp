#include "Outside/Desktop/OneTimeCodeInbox.h"

#include <gtest/gtest.h>

#include "Outside/Desktop/MailOneTimeCodeSource.h"
#include "Outside/Desktop/MessagesOneTimeCodeSource.h"
#include "Outside/Desktop/WordList.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace std::chrono_literals;
using outside::desktop::detectOneTimeCodeInMessage;

namespace {

TEST(OneTimeCodeDetectionTest, FindsPlainAndOriginBoundCodes) {
    struct Case {
        const char* text;
        std::optional<std::string> code;
        std::optional<std::string> domain;
        std::optional<std::string> embedded;
    };
    const Case cases[] = {
        {"Your code is 482913.", "482913", std::nullopt, std::nullopt},
        {"747723 is your code.\n\n@login.example.com #747723", "747723", "login.example.com", std::nullopt},
        {"Pay with 1234\n@shop.example #1234 @pay.example", "1234", "shop.example", "pay.example"},
        {"Code AB12CD\n@Login.Example.COM #AB12CD", "AB12CD", "login.example.com", std::nullopt},
        {"Call 555-0100 now", std::nullopt, std::nullopt, std::nullopt},  // too short on both sides
        {"Order 12345678901 shipped", std::nullopt, std::nullopt, std::nullopt},
        {"no digits at all", std::nullopt, std::nullopt, std::nullopt},
        // A bound line whose domain carries more than a host is not a binding.
        {"@evil.test/path #123456", "123456", std::nullopt, std::nullopt},
        {"@user@evil.test #123456", "123456", std::nullopt, std::nullopt},
        {"@127.0.0.1 #123456", "123456", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto found = detectOneTimeCodeInMessage(c.text);
        EXPECT_EQ(found ? std::optional<std::string>(found->code) : std::nullopt, c.code) << c.text;
        if (found) {
            EXPECT_EQ(found->boundDomain, c.domain) << c.text;
            EXPECT_EQ(found->embeddedDomain, c.embedded) << c.text;
        }
    }
}

class OneTimeCodeInboxTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    outside::testing::TemporaryDirectory dir;
};

TEST_F(OneTimeCodeInboxTest, SourcesSeeDeliveriesOfAnotherInboxOnTheSameFiles) {
    auto reader = *outside::desktop::OneTimeCodeInbox::open({dir.path(), 1s});
    auto writer = *outside::desktop::OneTimeCodeInbox::open({dir.path(), 0s});
    std::vector<std::vector<outside::Value::Dictionary>> messageUpdates;
    std::vector<std::int64_t> mailUpdates;
    outside::desktop::MessagesOneTimeCodeSource messages(reader, [&](const auto& codes) { messageUpdates.push_back(codes); });
    outside::desktop::MailOneTimeCodeSource mail(reader, [&](const auto&, outside::Date, std::int64_t id) { mailUpdates.push_back(id); });
    scheduler.runUntilIdle();
    ASSERT_EQ(messageUpdates.size(), 1u);
    EXPECT_TRUE(messageUpdates.back().empty());

    auto guid = writer->deliverMessage("Your code is 111222", "+15550100", outside::dispatch::wallNow());
    ASSERT_TRUE(guid);
    auto id = writer->deliverMail("333444", outside::dispatch::wallNow());
    ASSERT_TRUE(id);
    scheduler.advance(1s);
    ASSERT_FALSE(messageUpdates.back().empty());
    EXPECT_EQ(*messageUpdates.back().front().at("messageGUID").asString(), *guid);
    EXPECT_EQ(mailUpdates, std::vector<std::int64_t>{*id});

    messages.consumeCodeWithMessageGUID(*guid, false);
    mail.didFillCode(*id, false);
    scheduler.runUntilIdle();
    EXPECT_TRUE(messageUpdates.back().empty());
    EXPECT_TRUE(writer->currentMessageCodes().empty());
    EXPECT_FALSE(writer->newestUnfilledMailCode());
}

TEST_F(OneTimeCodeInboxTest, RefusesTextsWithoutCodesAndOverlongMail) {
    auto inbox = *outside::desktop::OneTimeCodeInbox::open({dir.path(), 0s});
    EXPECT_FALSE(inbox->deliverMessage("hello there", "h", outside::dispatch::wallNow()));
    EXPECT_FALSE(inbox->deliverMail(std::string(40, '1'), outside::dispatch::wallNow()));
    EXPECT_FALSE(inbox->deliverMail("", outside::dispatch::wallNow()));
}

TEST_F(OneTimeCodeInboxTest, WordListsMatchIgnoringCase) {
    auto list = outside::desktop::WordList::withWords({"Welcome"});
    int found = 0;
    list->enumerateEntriesMatching("WELCOME", [&](const std::string&) { ++found; });
    list->enumerateEntriesMatching("123456", [&](const std::string&) { ++found; });
    EXPECT_EQ(found, 1);
    EXPECT_FALSE(outside::desktop::WordList::create("../etc", true));
}

}  // namespace
