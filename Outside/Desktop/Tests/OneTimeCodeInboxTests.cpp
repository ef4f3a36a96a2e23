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

TEST_F(OneTimeCodeInboxTest, RefusesWhatIsNotTextAndMailCodesTheDetectorWouldNotFind) {
    using namespace std::string_literals;
    auto inbox = *outside::desktop::OneTimeCodeInbox::open({dir.path(), 0s});
    struct Case {
        bool mail;
        std::string text;
        const char* says;  // in the refusal; nullptr: delivered
    };
    const Case cases[] = {
        {true, "\0\0\0"s, "NUL"},
        {true, "12\x01" "34", "letters, digits or hyphens"},
        {true, "12 34", "letters, digits or hyphens"},
        {true, "\xC3\xA9" "1234", "letters, digits or hyphens"},  // a letter, but not one a code holds
        {true, "12\xFF" "34", "not UTF-8"},
        {true, "AB-12cd", nullptr},
        {false, "Your code is 123456\0"s, "NUL"},
        {false, "Your code is 123456 \xFF", "not UTF-8"},
        {false, "Your code is 123456 " + std::string(4096, 'x'), "longer than 4096 bytes"},
        {false, "Votre code est 123456 \xE2\x80\x94 merci", nullptr},
    };
    for (const auto& c : cases) {
        const auto now = outside::dispatch::wallNow();
        // The refusal's description; nothing when delivered.
        auto refusal = [](const auto& delivered) {
            return delivered ? std::optional<std::string>() : delivered.error().localizedDescription();
        };
        auto refused = c.mail ? refusal(inbox->deliverMail(c.text, now)) : refusal(inbox->deliverMessage(c.text, "h", now));
        if (c.says) {
            ASSERT_TRUE(refused) << c.text << " was delivered";
            EXPECT_NE(refused->find(c.says), std::string::npos) << c.text << ": " << *refused;
        } else {
            EXPECT_FALSE(refused) << c.text << ": " << refused.value_or("");
        }
    }
    // Only what was delivered is offered.
    ASSERT_TRUE(inbox->newestUnfilledMailCode());
    EXPECT_EQ(inbox->newestUnfilledMailCode()->code, "AB-12cd");
    auto messages = inbox->currentMessageCodes();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(*messages.front().at("code").asString(), "123456");
}

TEST(OneTimeCodeDetectionTest, ACodeIsOnlyLettersDigitsAndHyphens) {
    // Every byte value around a code, in the bound form and loose: what is found is never a
    // control character nor a piece of a longer character.
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        for (const std::string& text : {"Code 12" + byte + "34", "@login.example #12" + byte + "34", byte + "482913" + byte,
                                        "@login.example #" + byte}) {
            auto found = detectOneTimeCodeInMessage(text);
            if (!found) continue;
            for (char c : found->code) {
                const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
                EXPECT_TRUE(allowed) << "byte " << b << " in \"" << text << "\" gave code \"" << found->code << "\"";
            }
        }
    }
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
