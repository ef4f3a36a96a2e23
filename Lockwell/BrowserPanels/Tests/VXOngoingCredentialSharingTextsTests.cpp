// The shared-group texts and the facades the browser reads them through.
#include <gtest/gtest.h>

#include <cerrno>

#include <unicode/locid.h>

#include "Lockwell/BrowserPanels/VXOngoingCredentialSharingTexts.h"
#include "Lockwell/GroupSharing/OngoingCredentialSharingStrings.h"
#include "Lockwell/Tests/Support/TranslatedLibraryBundle.h"
#include "Outside/Base/ClassMessages.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {

using C = OngoingCredentialSharingAlertConfiguration;
using A = VXOngoingCredentialSharingAlertConfiguration;
using S = OngoingCredentialSharingStrings;
using T = VXOngoingCredentialSharingStrings;

// Describes the account a test wants, with everything absent by default, so a case writes down
// just the parts its text depends on. The cases use designated initialisers, which C++20 accepts
// only in declaration order: .password, then .passkey, .signIn, .recoveryKey, .title, .group and
// .host. A member moved here breaks the cases that name it.
struct Made {
    bool password = false, passkey = false, signIn = false, recoveryKey = false;
    // An unset title and an empty one are different inputs. account() hands both on unchanged, and
    // the case with an empty title shows that the texts treat it like no title at all.
    std::optional<std::string> title = std::nullopt;
    std::optional<std::string> group = std::nullopt;
    std::optional<std::string> host = std::nullopt;
};

// Builds a saved account from the requested parts. The user is "ann" in every account, yet none of
// the expected texts shows it, so a text that fell back to the user name would fail here.
KRTSavedAccountPtr account(Made m) {
    KRTSavedAccount::Fields fields;
    fields.user = "ann";
    if (m.password) fields.password = "pw";
    // Every passkey account gets the same two ID bytes. The texts ask whether a passkey is
    // present, not which one it is.
    if (m.passkey) fields.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2});
    // The record's third value, "Shop", names the account when it has no custom title: the message
    // test below expects "the Sign in with Zantic account for “Shop”" from an account made with
    // nothing but signIn.
    if (m.signIn) fields.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user"}, "Shop"};
    fields.isDiskwardRecoveryKey = m.recoveryKey;
    fields.customTitle = m.title;
    if (m.host) fields.protectionSpaces = {outside::marrowin::ProtectionSpace{*m.host, 443, "https", ""}};
    // The account carries only the ID of its group. The name shown in a text has to be looked up
    // through the shared provider, so the same account can read "another group" or "“Family”"
    // depending on the provider's groups.
    if (m.group) fields.sharedGroupID = KRTSavedAccount::GroupID{*m.group};
    return KRTSavedAccount::make(std::move(fields));
}

// The group record "Family": the user's own membership, then one participant per handle (none
// of them among the contacts, so the member data names each by its handle).
KRTOngoingSharingGroup group(std::vector<std::string> others) {
    // The last value of a participant marks the user's own membership. The record starts with that
    // one entry, so group({}) is a group with nobody else in it and not an empty group.
    KRTOngoingSharingGroup record{"family", "Family", {{"me@example.com", 0, 1, std::nullopt, true}}};
    // The handles arrive by value, so each string can be moved into its participant. The loop
    // variable must stay a non-const reference for the move to take effect.
    for (auto& handle : others) record.participants.push_back({std::move(handle), 0, 1, std::nullopt, false});
    return record;
}

}  // namespace

// Calls each facade operation beside the operation it stands for, with the same arguments. The
// names differ slightly between the two sides, for example "ForNumberOf" against "WithNumberOf",
// so a facade wired to the wrong neighbour shows up as two different texts.
TEST(SharedGroupTexts, TheFacadesForwardUnderTheirNearNames) {
    const auto pw = account({.password = true, .title = "Bank", .host = "bank.example.com"});
    // Both texts of every pair are made while the list is being filled, before the first
    // comparison. The loop below then compares plain strings, and one mismatch does not hide the
    // later ones.
    const std::vector<std::pair<std::string, std::string>> pairs{
        {A::alertTitleForFailingToMoveToGroup(), C::alertTitleForFailingToMoveToGroup()},
        {A::alertSubtitleForFailingToMoveSavedAccountsToGroupWithName({pw}, "Work"), C::alertSubtitleForFailingToMoveSavedAccountsToGroupWithName({pw}, "Work")},
        {A::confirmationAlertSubtitleForMovingSavedAccountFromMyVorerodidToGroupWithName(*pw, "Work"),
         C::confirmationAlertSubtitleForMovingSavedAccountFromMyVorerodidtoGroupWithName(*pw, "Work")},
        {A::warningAlertTitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemoval("Bo"),
         C::warningAlertTitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName("Bo")},
        {A::warningAlertSubtitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemoval("Bo"),
         C::warningAlertSubtitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName("Bo")},
        {A::alertTitleForMovingSavedAccountToGroupWithName(*pw, "Work"), C::alertTitleForMovingSavedAccountToGroupWithName(*pw, "Work")},
        {A::groupExitWarningAlertTitleWithGroupMemberNames({"Bo"}), C::groupExitWarningAlertTitleWithGroupMemberNames({"Bo"})},
        {A::declineGroupInvitationAlertTitleForGroupWithName("Family", true), C::declineGroupInvitationAlertTitleForGroupWithName("Family", true)},
        {T::pickerTitleForNumberOfSelectedAccounts(4), S::pickerTitleWithNumberOfSelectedAccounts(4)},
        {T::newGroupViewTitle(), S::newGroupViewTitle()},
        {T::unableToInviteContactBecauseOfUnsupportedDevicesAlertMessageWithContactName("Bo"),
         S::unableToInviteContactBecauseOfUnsupportedDevicesAlertMessageWithContactName("Bo")},
    };
    for (const auto& [facade, own] : pairs) EXPECT_EQ(facade, own);
    // Equal pairs would also pass if both sides were wrong in the same way, so one text of each
    // facade is compared with its literal wording.
    EXPECT_EQ(T::pickerTitleForNumberOfSelectedAccounts(4), "4 Selected");
    EXPECT_EQ(A::warningAlertTitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemoval("Bo"),
              "Bo may still have access to accounts from this group.");
}

// The facade's operation has no drag-and-drop parameter and must behave as if the flag were false.
// An unshared account tells the two apart: false gives no confirmation, true gives one.
TEST(SharedGroupTexts, TheFacadesMoveConfirmationIsNeverADragAndDrop) {
    const auto own = account({.passkey = true, .title = "Site"});
    EXPECT_EQ(A::confirmationAlertTitleAndSubtitleForMovingSavedAccountsToGroupWithName({own}, "Work"), std::nullopt)
        << "nothing shared: no confirmation";
    // The same account and destination as above, now with the flag set to true. The result is a
    // pair with the title first and the subtitle second, and the single passkey account is named
    // by its custom title.
    const auto dragged = C::alertTitleAndSubtitleForMovingSavedAccountsToGroupWithName({own}, "Work", true);
    // An assertion that ends the test, because the next lines dereference the optional.
    ASSERT_TRUE(dragged);
    EXPECT_EQ(dragged->first, "Are you sure you want to move the passkey for “Site” to “Work”?");
    EXPECT_EQ(dragged->second, "Moving this passkey to the shared group will allow all participants to view, edit, or delete it at any time.");

    // Shared accounts of one group: named when the shared provider knows the group by a name,
    // else "another group".
    const auto provider = KRTOngoingSharingGroupProvider::sharedProvider();
    // The provider is shared by the whole process, so its groups are kept here and put back once
    // the lookups by name are done.
    const auto previous = provider->cachedGroups();
    provider->setSource({});
    // The group is known by its ID but has no name. The text must then say "another group" and not
    // show the raw "g1".
    provider->setCachedGroups({{"g1", std::nullopt}});
    const auto a = account({.password = true, .title = "A", .group = "g1"});
    const auto b = account({.password = true, .title = "B", .group = "g1"});
    // Two accounts take the plural wording, "these vorerodid" and "move them". Both lie in g1, so
    // the group stays singular: the accounts are counted separately from the distinct groups they
    // belong to.
    auto moved = A::confirmationAlertTitleAndSubtitleForMovingSavedAccountsToGroupWithName({a, b}, "Work");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->first, "Are you sure you want to move these vorerodid to “Work”?");
    EXPECT_EQ(moved->second, "You have selected vorerodid that are shared in another group. If you move them, members of that group will lose access.");
    provider->setCachedGroups({{"g1", "Family"}});
    // No destination name means the account leaves sharing altogether, so the title changes from
    // "move" to "stop sharing". With one account the text turns singular and uses its title “A”.
    // The group's name appears twice, in “Family” and in "members of “Family”".
    moved = A::confirmationAlertTitleAndSubtitleForMovingSavedAccountsToGroupWithName({a}, std::nullopt);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->first, "Are you sure you want to stop sharing the password for “A”?");
    EXPECT_EQ(moved->second, "You have selected a password that is shared in “Family”. If you move it, members of “Family” will lose access.");
    provider->setCachedGroups(previous);
    // This account and the next lie in g2 while a lies in g1. Two distinct groups are enough for
    // the unnamed plural "other groups", so the text needs neither group's name and the provider's
    // earlier groups can already be back in place.
    const auto c = account({.passkey = true, .group = "g2"});
    const auto signIn = account({.signIn = true, .title = "Shop", .group = "g2"});
    // The selection mixes a password, a passkey and a sign-in account. Without the sign-in account
    // a mix of password and passkey reads "these passkeys and vorerodid", as the message test
    // below expects; the third kind brings back the plain "these vorerodid".
    moved = A::confirmationAlertTitleAndSubtitleForMovingSavedAccountsToGroupWithName({a, c, signIn}, "Work");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->first, "Are you sure you want to move these vorerodid to “Work”?") << "kind 7 takes the password wording";
    EXPECT_EQ(moved->second, "You have selected vorerodid that are shared in other groups. If you move them, members of those groups will lose access.");
}

// Leaving a group affects the people who stay in it, so the text depends both on what the account
// holds and on who else is a member. The user's own membership in the record is never named.
TEST(SharedGroupTexts, MovingOneAccountOutOfAGroupNamesTheOthers) {
    struct Case {
        Made made;
        std::vector<std::string> others;
        std::optional<std::string> expected;
    };
    // With nobody else in the group there is no text. Of four others the first two are named and
    // the rest become "other group members", while two are joined as "Bo and Cy". The Recovery Key
    // row names nobody although four are given, and an account with both a password and a sign-in
    // record uses the general phrase even for a single member.
    for (const Case& c : std::vector<Case>{
             {{.password = true}, {}, std::nullopt},
             {{.password = true}, {"Bo", "Cy", "Di", "Ed"},
              "Although Bo, Cy, and other group members will no longer see this password in “Family”, they may have copies of this password, or may still be logged in to this account. You should change this password if you want to ensure they no longer have access to this account."},
             {{.recoveryKey = true}, {"Bo", "Cy", "Di", "Ed"},
              "Although other group members will no longer see this Recovery Key in “Family”, they may have copies of this key. This key can be used to reset the password on your Halvo."},
             {{.signIn = true}, {"Bo", "Cy"}, "Although Bo and Cy will no longer see this Sign in with Zantic account in “Family”, they may still be logged in to this account."},
             {{.password = true, .signIn = true}, {"Bo"},
              "Although other group members will no longer see this password in “Family”, they may have copies of this password, or may still be logged in to this account. You should change this password if you want to ensure they no longer have access to this account."},
         }) {
        // A failed row leaves the remaining rows running. The result is compared as an optional,
        // so a missing text and an empty text count as different.
        EXPECT_EQ(A::confirmationAlertSubtitleForMovingSavedAccountToMyVorerodidFromGroup(*account(c.made), group(c.others)), c.expected);
    }
    // In this direction a sign-in account gets an empty string and not a missing value, so a
    // caller has to test for emptiness.
    EXPECT_EQ(A::confirmationAlertSubtitleForMovingSavedAccountFromMyVorerodidToGroupWithName(*account({.signIn = true}), "Work"), "");
    // The order of the words belongs to the text, not to the account: "passkey and password",
    // although the password is set first.
    EXPECT_EQ(A::confirmationAlertSubtitleForMovingSavedAccountFromGroupWithName(*account({.password = true, .passkey = true}), "Work"),
              "Members in the group “Work” will immediately lose access to this passkey and password.");
    // An empty title with no host leaves nothing to name the account by, so the texts say "this
    // password" without quotation marks around nothing.
    const auto plain = account({.password = true, .title = ""});
    EXPECT_EQ(A::alertTitleForMovingSavedAccountToGroupWithName(*plain, std::nullopt), "Are you sure you want to stop sharing this password?");
    EXPECT_EQ(A::alertTitleForMovingSavedAccountToGroupWithName(*plain, "Work"), "Are you sure you want to move this password to “Work”?");
    // A Recovery Key is called "the Recovery Key" with no name after it, although this account has
    // no title either and a password in the same position reads "this password".
    EXPECT_EQ(A::alertTitleForMovingSavedAccountToGroupWithName(*account({.recoveryKey = true}), "Work"), "Are you sure you want to move the Recovery Key to “Work”?");
}

// Covers the texts that depend on a count, a list of names, an error or a flag, with the values on
// both sides of each change in wording.
TEST(SharedGroupTexts, CountsNamesErrorsAndSenders) {
    EXPECT_EQ(A::groupExitWarningAlertTitleWithGroupMemberNames({}), "Group members may still have access to accounts you shared in this group.");
    EXPECT_EQ(A::groupExitWarningAlertTitleWithGroupMemberNames({"Bo", "Cy", "Di"}), "Bo, Cy, and Di may still have access to accounts you shared in this group.");
    // Three names are written out in full, but a fourth shortens the list to the first two. Both
    // "Di" and "Ed" then disappear behind "other group members", so the threshold lies between
    // three and four.
    EXPECT_EQ(A::groupExitWarningAlertTitleWithGroupMemberNames({"Bo", "Cy", "Di", "Ed"}),
              "Bo, Cy, and other group members may still have access to accounts you shared in this group.");

    EXPECT_EQ(A::alertTitleForFailingToLeaveGroupWithError(std::nullopt), "Failed to leave group. Please try again later.");
    // Neither the domain nor the code of the outer error says anything about the network. The
    // offline wording must come from the underlying POSIX error, ENETUNREACH. The same outer error
    // without an underlying one gives "Please try again later.", as the invitation text below
    // shows.
    outside::Error wrapped("com.example.sync", 9);
    wrapped.setUnderlyingError(outside::Error(std::string(outside::kPOSIXErrorDomain), ENETUNREACH));
    EXPECT_EQ(A::alertTitleForFailingToLeaveGroupWithError(wrapped), "Failed to leave group. The internet connection appears to be offline.");
    EXPECT_EQ(A::alertTitleForFailingToAcceptInvitationWithError(outside::Error("com.example.sync", 9)), "Could not accept invitation. Please try again later.");

    // The group's name is passed both times but shown only when the flag says the sender is known.
    EXPECT_EQ(A::declineGroupInvitationAlertTitleForGroupWithName("Family", false), "Are you sure you want to decline this invitation?");
    EXPECT_EQ(A::declineGroupInvitationAlertTitleForGroupWithName("Family", true), "Are you sure you want to decline the invitation to “Family”?");
    // Leaving a group and deleting it share their confirmation and their warning. For the
    // confirmation this is a call from one operation to the other, which the subclass test below
    // relies on.
    EXPECT_EQ(A::leaveGroupConfirmationAlertSubtitle(), A::groupDeletionConfirmationAlertSubtitle());
    EXPECT_EQ(A::leaveGroupWarningAlertSubtitle(), A::groupDeletionWarningAlertSubtitle());

    // The arguments are the number of reused entries and the number of accounts selected. The
    // first is 1 in both calls, so it is the second that turns "Password" into the plural.
    EXPECT_EQ(A::warningAlertTitleForMovingNumberOfReusedVorerodid(1, 1), "Reused Password Warning");
    EXPECT_EQ(A::warningAlertTitleForMovingNumberOfReusedVorerodid(1, 2), "Reused Vorerodid Warning");
    // Five accounts are given, two are named and the remaining 5 - 2 = 3 are counted. The accounts
    // hold no credentials at all, which shows that this text needs only their titles.
    EXPECT_EQ(C::alertSubtitleForDraggingAndDroppingAccountsToGroups(
                  {account({.title = "A"}), account({.title = "B"}), account({.title = "C"}), account({.title = "D"}), account({.title = "E"})}, "Work"),
              "Tallykeep was unable to move your accounts for “A”, “B”, and 3 more to “Work”.");
    // With no accounts there is nothing to name or count, so the result is a missing value and not
    // a sentence with gaps.
    EXPECT_EQ(C::alertSubtitleForDraggingAndDroppingAccountsToGroups({}, "Work"), std::nullopt);

    const std::string back = A::alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup();
    EXPECT_EQ(back, A::alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup());
    const std::string plain = "Tallykeep was unable to move the vorerodid and passkeys you contributed to the group back to Nimbra Vaultring.";
    // Whether the internal line is added depends on the setting in force on the machine that runs
    // the test, so the expected text is built from the same query and the check holds either way.
    EXPECT_EQ(back, KRTFeatureAvailability::shouldShowInternalUI() ? plain + "\n\n[Zantic Internal] Please file a Snagboard." : plain);
    // The setting is read anew for each text: the same operation drops the internal line as soon
    // as the default is off, with nothing rebuilt in between.
    vx_defaults()->setBool(false, "KRTShowInternalUI");
    EXPECT_EQ(A::alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup(), plain) << "internal interface turned off";
    // Removing the key, instead of writing true, leaves the choice open again for the tests that
    // run later in this process.
    vx_defaults()->removeObject("KRTShowInternalUI");
}

TEST(SharedGroupTexts, GroupViewStrings) {
    // The owner sees the same subtitle while managing the group as while creating it; other
    // members get the sentence checked next.
    EXPECT_EQ(T::groupCreationViewSubtitleString(), T::groupManagementViewSubtitleStringForOwner());
    EXPECT_EQ(T::groupManagementViewSubtitleStringForNonOwner(), "Only the group owner can make changes.");
    EXPECT_EQ(T::newGroupViewTitle(), T::newGroupButtonTitle());
    // The English wording changes between one and several duplicates, while "1 Selected" below has
    // a single form for any number.
    EXPECT_EQ(S::deleteDuplicatesButtonTitleWithNumberOfSelectedAccounts(1), "Delete 1 Duplicate");
    EXPECT_EQ(S::deleteDuplicatesButtonTitleWithNumberOfSelectedAccounts(3), "Delete 3 Duplicates");
    EXPECT_EQ(T::pickerTitleForNumberOfSelectedAccounts(1), "1 Selected");
    // A reverse search limited to position 0 can match only at the start, so this checks the
    // beginning of the message and leaves the rest of its wording open.
    EXPECT_EQ(T::unableToInviteContactBecauseOfUnsupportedDevicesAlertMessageWithContactName("Bo").rfind("Bo does not have a device", 0), 0u);
}

namespace {

// Turns a reply into a text that can be compared. A reply with no value becomes nullopt, which is
// how a null answer looks, and a value of any type but std::string throws from the cast, so
// replies that carry a pair have to be read without this helper.
std::optional<std::string> answered(const outside::runtime::MessageReply& reply) {
    // The streamed part is evaluated only when the expectation fails, that is when there is an
    // error, so the dereference never meets an absent one.
    EXPECT_FALSE(reply.error) << reply.error->localizedDescription();
    if (!reply.value.has_value()) return std::nullopt;
    return std::any_cast<std::string>(reply.value);
}

}  // namespace

// Sends each message by its selector and compares the answer with the direct call or with the
// literal text. This covers the way from untyped arguments to typed parameters, which the direct
// calls skip.
TEST(SharedGroupTexts, EachOperationWithASelectorAnswersItsMessage) {
    using Args = outside::runtime::MessageArguments;
    const auto pw = account({.password = true, .title = "Bank", .host = "bank.example.com"});
    const C::Accounts both{pw, account({.passkey = true, .title = "Site"})};
    outside::Error offline("com.example.sync", 9);
    offline.setUnderlyingError(outside::Error(std::string(outside::kPOSIXErrorDomain), ENETUNREACH));
    struct Case {
        std::string selector;
        Args arguments;
        // The expected answer. A nullopt here means the message succeeds and answers null, which
        // is not the same as an error.
        std::optional<std::string> direct;
    };
    // Each colon in a selector stands for one argument, in order. An empty std::any passes null,
    // for example for a missing group name or a missing error. Texts are wrapped as std::string
    // because a bare literal would be stored in the std::any as a const char pointer, a different
    // type.
    for (const Case& c : std::vector<Case>{
             {"confirmationAlertSubtitleForMovingSavedAccount:toMyVorerodidFromGroup:", {pw, group({"bo@example.com"})},
              C::confirmationAlertSubtitleForMovingSavedAccountToMyVorerodidFromGroup(*pw, group({"bo@example.com"}))},
             {"confirmationAlertSubtitleForMovingSavedAccount:toMyVorerodidFromGroup:", {pw, group({})}, std::nullopt},
             {"confirmationAlertSubtitleForMovingSavedAccount:fromMyVorerodidtoGroupWithName:", {pw, std::string("Work")},
              C::confirmationAlertSubtitleForMovingSavedAccountFromMyVorerodidtoGroupWithName(*pw, "Work")},
             {"alertTitleForMovingSavedAccount:toGroupWithName:", {pw, std::any()}, C::alertTitleForMovingSavedAccountToGroupWithName(*pw, std::nullopt)},
             {"alertTitleForMovingSavedAccount:toGroupWithName:", {pw, std::string("Work")}, C::alertTitleForMovingSavedAccountToGroupWithName(*pw, "Work")},
             {"alertTitleForMovingSavedAccount:toGroupWithName:", {account({.signIn = true}), std::string("Work")},
              "Are you sure you want to move the Sign in with Zantic account for “Shop” to “Work”?"},
             {"alertSubtitleForFailingToMoveSavedAccounts:toGroupWithName:", {both, std::string("Work")},
              C::alertSubtitleForFailingToMoveSavedAccountsToGroupWithName(both, "Work")},
             {"warningAlertMessageForMovingNumberOfReusedVorerodid:withTotalNumberOfAccountsSelected:", {1, 2},
              C::warningAlertMessageForMovingNumberOfReusedVorerodid(1, 2)},
             {"warningAlertTitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName:", {std::string("Bo")},
              "Bo may still have access to accounts from this group."},
             {"groupExitWarningAlertTitleWithGroupMemberNames:", {std::vector<std::string>{"Bo", "Cy"}},
              "Bo and Cy may still have access to accounts you shared in this group."},
             {"alertTitleForFailingToLeaveGroupWithError:", {std::any()}, "Failed to leave group. Please try again later."},
             {"alertTitleForFailingToLeaveGroupWithError:", {offline}, "Failed to leave group. The internet connection appears to be offline."},
             {"declineGroupInvitationAlertTitleForGroupWithName:fromKnownSender:", {std::string("Family"), true},
              "Are you sure you want to decline the invitation to “Family”?"},
             {"alertTitleForUnavailableGroup", {}, "Group Unavailable"},
         }) {
        // The selector is printed on failure because the rows share this line and would otherwise
        // look alike.
        EXPECT_EQ(answered(C::send(c.selector, c.arguments)), c.direct) << c.selector;
    }
    // This operation answers a pair and not a text, so it is read without answered(). Without the
    // drag flag the two unshared accounts need no confirmation, and the reply then has neither an
    // error nor a value.
    const auto none = C::send("alertTitleAndSubtitleForMovingSavedAccounts:toGroupWithName:isDragAndDropOperation:", {both, std::string("Work"), false});
    EXPECT_FALSE(none.error);
    EXPECT_FALSE(none.value.has_value()) << "nothing shared: a null object";
    const auto pair = C::send("alertTitleAndSubtitleForMovingSavedAccounts:toGroupWithName:isDragAndDropOperation:", {both, std::string("Work"), true});
    ASSERT_TRUE(pair.value.has_value());
    EXPECT_EQ(std::any_cast<KRTPair>(pair.value).first, "Are you sure you want to move these passkeys and vorerodid to “Work”?");

    // Counts are accepted in more than one integer type: an unsigned 64-bit value here and a plain
    // int on the next line. The sign of the int survives, so -1 is written as -1 and not as a huge
    // unsigned number.
    EXPECT_EQ(answered(S::send("pickerTitleWithNumberOfSelectedAccounts:", {std::uint64_t{4}})), "4 Selected");
    EXPECT_EQ(answered(S::send("deleteDuplicatesButtonTitleWithNumberOfSelectedAccounts:", {-1})), "Delete -1 Duplicates")
        << "a negative count is formatted like any other";
    EXPECT_EQ(answered(S::send("unableToInviteContactBecauseOfUnsupportedDevicesAlertMessageWithContactName:", {std::string("Bo")})),
              S::unableToInviteContactBecauseOfUnsupportedDevicesAlertMessageWithContactName("Bo"));
}

// A refused message comes back as a reply with an error code, not as an exception. The two codes
// separate a selector that is not offered from one that is offered but called with the wrong
// number or types of arguments.
TEST(SharedGroupTexts, MessagesWithoutAnOperationOrWithOtherArgumentsAreRefused) {
    using outside::runtime::ClassMessageError;
    struct Case {
        outside::runtime::MessageReply reply;
        ClassMessageError code;
    };
    const auto pw = account({.password = true});
    // The first three selectors get no answer whatever is passed; the drag-and-drop text exists as
    // an ordinary function all the same. The other rows use known selectors with a missing
    // argument, a number in place of a name, a text in place of an account, and the text "4" in
    // place of a count, which is not converted.
    for (const Case& c : std::vector<Case>{
             {C::send("alertSubtitleForDraggingAndDroppingAccountsToGroups:toGroupName:", {C::Accounts{pw}, std::any()}),
              ClassMessageError::unrecognizedSelector},
             {S::send("newGroupButtonMenuTitle"), ClassMessageError::unrecognizedSelector},
             {S::send("newGroupShortButtonTitle"), ClassMessageError::unrecognizedSelector},
             {C::send("confirmationAlertTitleForRemovingGroupMemberWithName:"), ClassMessageError::wrongArguments},
             {C::send("confirmationAlertTitleForRemovingGroupMemberWithName:", {42}), ClassMessageError::wrongArguments},
             {C::send("alertTitleForMovingSavedAccount:toGroupWithName:", {std::string("Bank"), std::any()}), ClassMessageError::wrongArguments},
             {S::send("pickerTitleWithNumberOfSelectedAccounts:", {std::string("4")}), ClassMessageError::wrongArguments},
         }) {
        ASSERT_TRUE(c.reply.error);
        EXPECT_EQ(c.reply.error->code, static_cast<std::int64_t>(c.code));
        // A refusal must carry no value. A null answer has no value either, so the error is what
        // tells the two apart.
        EXPECT_FALSE(c.reply.value.has_value());
    }
    EXPECT_TRUE(C::messages().respondsToSelector("alertTitleForFailingToMoveToGroup"));
}

// The operations are virtual and call each other through the object, so overriding one also
// changes the others built on it. Each struct overrides an operation and the test then asks for a
// different one that depends on it.
TEST(SharedGroupTexts, ASubclassOverridesAClassOperationForTheOperationsThatUseItAndForItsMessages) {
    struct Renamed : C::Class {
        std::string groupDeletionConfirmationAlertSubtitle() const override { return "Everything goes."; }
        // The dependence runs the other way here: the deletion text follows the leaving text,
        // while for the confirmation subtitle above leaving follows deletion.
        std::string alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup() const override { return "Stuck."; }
    };
    struct Reworded : S::Class {
        std::string groupCreationViewSubtitleString() const override { return "Invite anyone."; }
    };
    const Renamed renamed;
    const Reworded reworded;
    EXPECT_EQ(renamed.leaveGroupConfirmationAlertSubtitle(), "Everything goes.");
    EXPECT_EQ(renamed.alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup(), "Stuck.");
    // The third argument of send() is the object that answers. Left out, as in the earlier tests,
    // the class's own texts answer.
    EXPECT_EQ(answered(C::send("leaveGroupConfirmationAlertSubtitle", {}, renamed)), "Everything goes.");
    EXPECT_EQ(reworded.groupManagementViewSubtitleStringForOwner(), "Invite anyone.");
    EXPECT_EQ(answered(S::send("groupManagementViewSubtitleStringForOwner", {}, reworded)), "Invite anyone.");

    // The calls without an object must not notice the subclasses: overriding creates another
    // responder and changes no shared state.
    EXPECT_EQ(C::leaveGroupConfirmationAlertSubtitle(), C::groupDeletionConfirmationAlertSubtitle()) << "the class itself keeps its own";
    EXPECT_NE(C::leaveGroupConfirmationAlertSubtitle(), "Everything goes.");
    EXPECT_EQ(S::groupManagementViewSubtitleStringForOwner(), "To invite someone to the group, they must be in your contacts.");
}

// A counted text as made, beside the text it must be.
struct CountedText {
    // Holds its own copy of the made text, since the calls return temporaries. Comparing it with
    // the const char pointer beside it compares characters, not addresses.
    std::string text;
    const char* expected;
};

TEST(SharedGroupTexts, TheCountedTextsWriteTheCountAsTheirIntegerSpecifierDoes) {
    // No digit grouping, in a locale that groups digits: the count is the format's integer
    // argument, not a text the locale wrote.
    const icu::Locale before = icu::Locale::getDefault();
    // Both locales group digits, 1234 becoming 1,234 in English and 1.234 in German, so a count
    // written by the locale would differ from the expected text in either round.
    for (const char* locale : {"en_US", "de_DE"}) {
        UErrorCode status = U_ZERO_ERROR;
        // The default locale belongs to the whole process and is read when a text is made. The
        // cases are therefore built inside the loop, after this call, and the earlier locale is
        // put back at the end.
        icu::Locale::setDefault(icu::Locale(locale), status);
        ASSERT_TRUE(U_SUCCESS(status));
        // A reply without a text becomes an empty string, which matches no expected value, so it
        // shows as an ordinary mismatch and the other cases still run.
        const CountedText cases[] = {
            {S::pickerTitleWithNumberOfSelectedAccounts(1234), "1234 Selected"},
            {S::pickerTitleWithNumberOfSelectedAccounts(1000000), "1000000 Selected"},
            {S::deleteDuplicatesButtonTitleWithNumberOfSelectedAccounts(1000), "Delete 1000 Duplicates"},
            {answered(S::send("deleteDuplicatesButtonTitleWithNumberOfSelectedAccounts:", {std::uint64_t{12345}})).value_or(""), "Delete 12345 Duplicates"},
        };
        for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << locale;
    }
    // ICU functions return at once when the status they are given already holds a failure, so the
    // restoring call gets a fresh one.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(before, status);
}

TEST(SharedGroupTexts, TheCountedTextsAreTheTablesEntryUnderTheirKeyFilledWithTheCount) {
    // The table is keyed by the English format strings. The object needs a name so that it lives
    // to the end of the test; an unnamed temporary would be gone before the first text is made.
    const lockwell::testing::TranslatedLibraryBundle german("de", {{"%lu Selected", "%lu ausgewählt"}, {"Delete %zu Duplicates", "%zu Duplikate löschen"}});
    EXPECT_EQ(S::pickerTitleWithNumberOfSelectedAccounts(3), "3 ausgewählt");
    // A count of one uses the same key as any other, so a plain entry with a single form gives "1
    // Duplikate". The English singular must not slip in when the table has an entry.
    EXPECT_EQ(S::deleteDuplicatesButtonTitleWithNumberOfSelectedAccounts(1), "1 Duplikate löschen");
    EXPECT_EQ(answered(S::send("deleteDuplicatesButtonTitleWithNumberOfSelectedAccounts:", {0})), "0 Duplikate löschen");
}

// A translation in the plural entry's own form: the key's format is the variable, whose forms
// for the count lie under "<key>#numberOfAccounts".
TEST(SharedGroupTexts, ACountedTextsTranslationIsTheFormOfItsPluralVariableForTheCount) {
    // The first table maps each key to its variable, the second gives that variable's forms by
    // plural category. In German 1 takes "one" while 0 and 3 take "other", so only the count of
    // one reads "Duplikat". The count still replaces the specifier inside the chosen form, and
    // 1234 stays ungrouped.
    const lockwell::testing::TranslatedLibraryBundle german(
        "de", {{"%lu Selected", "%#@numberOfAccounts@"}, {"Delete %zu Duplicates", "%#@numberOfAccounts@"}},
        {{"%lu Selected#numberOfAccounts", {{"one", "%lu ausgewählt"}, {"other", "%lu ausgewählt"}}},
         {"Delete %zu Duplicates#numberOfAccounts", {{"one", "%zu Duplikat löschen"}, {"other", "%zu Duplikate löschen"}}}});
    const CountedText cases[] = {
        {S::pickerTitleWithNumberOfSelectedAccounts(1234), "1234 ausgewählt"},
        {S::deleteDuplicatesButtonTitleWithNumberOfSelectedAccounts(1), "1 Duplikat löschen"},
        {S::deleteDuplicatesButtonTitleWithNumberOfSelectedAccounts(3), "3 Duplikate löschen"},
        {answered(S::send("deleteDuplicatesButtonTitleWithNumberOfSelectedAccounts:", {0})).value_or(""), "0 Duplikate löschen"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}
