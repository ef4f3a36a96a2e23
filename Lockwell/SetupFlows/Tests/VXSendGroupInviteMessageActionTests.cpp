// Sending a group invitation message: the launch event the messaging app is opened with, and
// the set-ups that open nothing.
#include <gtest/gtest.h>

#include "Lockwell/RecentlyDeleted/VXGroupInvitationLinkMetadata.h"
#include "Lockwell/SetupFlows/VXSendGroupInviteMessageAction.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/KeyedArchive.h"
#include "Outside/Desktop/LaunchEvents.h"
#include "Outside/Dispatch/TestScheduler.h"

using outside::desktop::fourCharCode;

namespace {

// Plays the desktop's part and notes what it is asked. Its defaults describe a set-up that works,
// and a test clears or sets one field to make a single step fail.
struct RecordingLauncher final : outside::desktop::ApplicationLauncher {
    std::optional<std::filesystem::path> application = "/usr/share/applications/org.example.Messages.desktop";
    std::optional<std::string> bundleIdentifier = "org.example.Messages";
    std::optional<outside::Error> openError;
    std::vector<std::pair<std::filesystem::path, outside::desktop::LaunchEvent>> opened;
    std::vector<std::string> askedSchemes;

    std::optional<std::filesystem::path> applicationURLForURL(const outside::URL& url) override {
        askedSchemes.push_back(url.scheme());
        return application;
    }
    std::optional<std::string> bundleIdentifierOfApplicationAtURL(const std::filesystem::path&) override { return bundleIdentifier; }
    void openApplicationAtURL(const std::filesystem::path& location, const outside::desktop::LaunchEvent& event,
                              std::function<void(std::optional<outside::Error>)> completion) override {
        // The request is noted before the outcome is reported, so the list holds attempts,
        // including those that end in openError. The completion is called before this method
        // returns.
        opened.emplace_back(location, event);
        completion(openError);
    }
};

VXGroupMember member(std::string handle) {
    VXGroupMember m;
    m.handle = VXUserHandle{std::move(handle)};
    return m;
}

// The action finds its launcher through the shared instance, so it is installed before each test.
// TearDown also runs after a failed assertion, which keeps one test's launcher from reaching the
// next.
struct SendGroupInviteMessageTest : ::testing::Test {
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    VXSharingGroup group{KRTSavedAccount::GroupID{"group-7"}, "Family", ""};

    void SetUp() override { outside::desktop::ApplicationLauncher::setShared(launcher); }
    void TearDown() override { outside::desktop::ApplicationLauncher::setShared(nullptr); }

    // Sends and answers what the completion heard.
    std::optional<outside::Error> send(const std::vector<VXGroupMember>& members) {
        // A separate flag is needed because an empty error means success, and it would look just
        // the same if the completion had not been called.
        bool done = false;
        std::optional<outside::Error> heard;
        VXSendGroupInviteMessageAction{}(group, members, [&](std::optional<outside::Error> error) {
            done = true;
            heard = std::move(error);
        });
        // The completion refers to local variables, so queued work has to finish here, before they
        // go out of scope.
        scheduler.runUntilIdle();
        EXPECT_TRUE(done) << "the completion is called";
        return heard;
    }

    // The launch context in the archive the event carries.
    VXSendGroupInviteMessageAction::MessagesLaunchContext carriedContext(const outside::desktop::LaunchEvent& event) {
        // A missing parameter makes at() throw, which GoogleTest reports as a failure of the test.
        const auto& parameter = event.parameters.at(fourCharCode("shud"));
        EXPECT_EQ(parameter.type, fourCharCode("shud"));
        auto archive = outside::cbor::decode(parameter.data);
        EXPECT_TRUE(archive.ok());
        // Goes down from the top dictionary to the root object. The pointers lead into the decoded
        // archive, which therefore has to outlive the decoding below. Fatal assertions cannot be
        // used in a function that returns a value, so each step notes its failure, passes a null
        // on, and the end result is an empty context.
        const outside::Value* root = archive ? archive->find("$top") : nullptr;
        root = root ? root->find(outside::KeyedArchive::kRootObjectKey) : nullptr;
        EXPECT_NE(root, nullptr);
        auto context = root ? VXSendGroupInviteMessageAction::MessagesLaunchContext::decode(*root)
                            : outside::Result<VXSendGroupInviteMessageAction::MessagesLaunchContext>(outside::Error("none", 0));
        EXPECT_TRUE(context.ok());
        return context ? *context : VXSendGroupInviteMessageAction::MessagesLaunchContext{};
    }
};

TEST_F(SendGroupInviteMessageTest, TheMessagingAppIsOpenedWithTheRecipientsInMemberOrderAndTheInvitationPreview) {
    EXPECT_FALSE(send({member("b@mail.example"), member("+15550100"), member("b@mail.example")}).has_value());
    // The messaging app is found by asking who handles the sms scheme, and it is asked for once
    // per message.
    EXPECT_EQ(launcher->askedSchemes, std::vector<std::string>{"sms"});
    ASSERT_EQ(launcher->opened.size(), 1u);
    const auto& [location, event] = launcher->opened[0];
    EXPECT_EQ(location, *launcher->application);
    EXPECT_EQ(event.eventClass, fourCharCode("msgs"));
    EXPECT_EQ(event.eventID, fourCharCode("mscp"));
    EXPECT_EQ(event.target.type, fourCharCode("bund"));
    // The whole range of bytes is compared, so the identifier must be stored as plain text with no
    // terminator after it.
    EXPECT_EQ(std::string(event.target.data.begin(), event.target.data.end()), "org.example.Messages");
    EXPECT_EQ(event.returnID, -1);
    EXPECT_EQ(event.transactionID, 0);
    const auto context = carriedContext(event);
    EXPECT_EQ(context.recipients, (std::vector<std::string>{"b@mail.example", "+15550100", "b@mail.example"}))
        << "in member order, duplicates kept";
    EXPECT_EQ(context.richLinkMetadata, group.invitationLinkMetadata());
}

TEST_F(SendGroupInviteMessageTest, NoInvitedMembersStillOpensTheMessagingAppWithNoRecipients) {
    EXPECT_FALSE(send({}).has_value());
    ASSERT_EQ(launcher->opened.size(), 1u);
    // The fallback of carriedContext has no recipients either. This check means something because
    // the helper reports a failed decoding itself.
    EXPECT_TRUE(carriedContext(launcher->opened[0].second).recipients.empty());
}

TEST_F(SendGroupInviteMessageTest, AMissingPieceOfTheSetUpFailsAndOpensNothingWhileAnOpeningErrorIsPassedOn) {
    // One piece is missing at a time: each step puts back what the step before took away, so every
    // error has a single cause.
    launcher->application.reset();
    auto error = send({member("a@mail.example")});
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(VXSendGroupInviteMessageAction::SendGroupInviteMessageActionError::matches(*error)) << "no application handles sms:";

    launcher->application = "/usr/share/applications/org.example.Messages.desktop";
    launcher->bundleIdentifier.reset();
    error = send({member("a@mail.example")});
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(VXSendGroupInviteMessageAction::SendGroupInviteMessageActionError::matches(*error)) << "no bundle identifier";
    // Covers both failures above, and has to stand before the next send, which does reach the
    // launcher and is noted there.
    EXPECT_TRUE(launcher->opened.empty());

    launcher->bundleIdentifier = "org.example.Messages";
    launcher->openError = outside::Error("org.example.Launch", 42);
    error = send({member("a@mail.example")});
    ASSERT_TRUE(error.has_value());
    // The launcher's error arrives with its own domain and code, not turned into the action's
    // error type.
    EXPECT_EQ(error->domain, "org.example.Launch");
    EXPECT_EQ(error->code, 42);
}

TEST(MessagesLaunchContext, DecodesOnlyItsTwoKeysOfTheirOwnTypes) {
    using Context = VXSendGroupInviteMessageAction::MessagesLaunchContext;
    const Context context{{"a@mail.example"}, outside::Data{1, 2, 3}};
    auto back = Context::decode(context.encoded());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, context);
    // The recipients are valid here, though empty, so it is the absent second key that makes
    // decoding fail.
    EXPECT_FALSE(Context::decode(outside::Value::Dictionary{{"recipients", outside::Value::Array{}}}).ok()) << "no link data";
    // Both keys are present this time, and empty link data is there to satisfy the second, which
    // leaves the number among the recipients as the reason for the failure.
    EXPECT_FALSE(Context::decode(outside::Value::Dictionary{{"recipients", outside::Value::Array{outside::Value(1)}},
                                                            {"richLinkMetadata", outside::Data{}}})
                     .ok())
        << "a recipient that is not a string";
    EXPECT_EQ(Context::codingKey("recipients"), Context::CodingKeys::recipients);
    EXPECT_EQ(Context::codingKey("richLinkMetadata"), Context::CodingKeys::richLinkMetadata);
    // Key names must match exactly: neither an index in place of a name nor another letter case is
    // accepted.
    EXPECT_FALSE(Context::codingKey("0").has_value());
    EXPECT_FALSE(Context::codingKey("Recipients").has_value());
}

}  // namespace
