#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Keystile/PasswordManagerSupport/HZVaultringSharingExtras.h"
#include "Keystile/PasswordManagerSupport/Tests/MemberDataManagerTesting.h"
#include "Keystile/PasswordManagerSupport/_HZVaultringSharingExtras.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <functional>

#include "Outside/Contacts/ContactStore.h"
#include "Outside/Desktop/FamilyService.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/IconService.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"
#include "Outside/VendorAccounts/ProfilePictureStore.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

TEST(AccountSharingGroupMemberData, FoundContactsAreKeptUntilTheContactsChange) {
    outside::testing::TemporaryDirectory dir;
    auto contacts = std::make_shared<outside::contacts::ContactStore>(dir / "contacts.json");
    outside::contacts::ContactList list;
    list.countryCode = "1";
    list.contacts = {{"c1", "Ada", "Park", {"ada@example.com"}, {"415 555 0100"}}};
    ASSERT_TRUE(contacts->save(list));
    auto manager = HZAccountSharingGroupMemberDataManagerTesting::make(contacts);

    EXPECT_FALSE(manager->fetchContactForUserHandle(""));
    ASSERT_TRUE(manager->fetchContactForUserHandle("ada@example.com"));
    EXPECT_EQ(manager->fetchContactForUserHandle("+14155550100")->identifier, "c1");
    EXPECT_FALSE(manager->fetchContactForUserHandle("bo@example.com"));

    // Bo is added and Ada removed: Bo is found now, and Ada, found before, is no longer.
    list.contacts = {{"c2", "Bo", "", {"bo@example.com"}, {}}};
    ASSERT_TRUE(contacts->save(list));
    EXPECT_EQ(manager->fetchContactForUserHandle("bo@example.com")->identifier, "c2");
    EXPECT_FALSE(manager->fetchContactForUserHandle("ada@example.com"));

    // Bo's name is changed: the contact found again carries it.
    list.contacts = {{"c2", "Bob", "", {"bo@example.com"}, {}}};
    ASSERT_TRUE(contacts->save(list));
    ASSERT_TRUE(manager->fetchContactForUserHandle("bo@example.com"));
    EXPECT_EQ(manager->fetchContactForUserHandle("bo@example.com")->givenName, "Bob");
}

TEST(AccountSharingGroupMemberData, AHandleSeveralContactsShareAnswersTheFirstAndSaysSo) {
    outside::testing::TemporaryDirectory dir;
    auto contacts = std::make_shared<outside::contacts::ContactStore>(dir / "contacts.json");
    outside::contacts::ContactList list;
    list.contacts = {{"c1", "Ada", "Park", {"shared@example.com"}, {}}, {"c2", "Bo", "Lind", {"Shared@Example.com"}, {}}};
    ASSERT_TRUE(contacts->save(list));
    std::vector<std::string> errors;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });
    auto manager = HZAccountSharingGroupMemberDataManagerTesting::make(contacts);
    EXPECT_EQ(manager->fetchContactForUserHandle("shared@example.com")->identifier, "c1");
    EXPECT_FALSE(manager->fetchContactForUserHandle(""));
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(errors, (std::vector<std::string>{"Found multiple contacts matching handle <private>. Returning first match.",
                                                "Received unexpected empty handle for group member."}));
}

TEST(AccountSharingGroupMemberData, ContributorsAreNamedByTheirParticipantInTheGroup) {
    outside::testing::TemporaryDirectory dir;
    auto contacts = std::make_shared<outside::contacts::ContactStore>(dir / "contacts.json");
    outside::contacts::ContactList list;
    list.contacts = {{"c1", "Ada", "Park", {"ada@example.com"}, {}}, {"me", "Cy", "Lund", {"cy@example.com"}, {}}};
    list.meIdentifier = "me";
    ASSERT_TRUE(contacts->save(list));
    auto accounts = std::make_shared<outside::vendoraccounts::VendorAccountStore>(dir / "accounts");
    ASSERT_TRUE(accounts->setPrimaryAccount(outside::vendoraccounts::VendorAccount{"alt-1", "Cy Lund", "cy@example.com"}));
    using P = _HZAccountSharingGroupMemberDataManager::Participant;
    auto groups = std::make_shared<KRTOngoingSharingGroupProvider>();
    auto manager = HZAccountSharingGroupMemberDataManagerTesting::make(contacts, groups, accounts);
    // The provider knows no group yet: no contributor is named, not even by a handle a contact has.
    EXPECT_EQ(manager->displayNameForOriginalContributorParticipantID("p-ada", "g1"), "Unknown");
    EXPECT_EQ(manager->displayNameForOriginalContributorParticipantID("ada@example.com", "g1"), "Unknown");
    // The current user's own entry carries no identifier of its own.
    groups->setCachedGroups({{"g1", "Family",
                              {P{"ada@example.com", 1, 0, "p-ada"}, P{"bo@example.com", 0, 0, "p-bo"}, P{"cy@example.com", 1, 0, std::nullopt, true}}}});
    groups->setCurrentUserParticipantID("p-me");
    struct Case {
        std::optional<std::string> participantID;
        std::string groupID;
        const char* name;
    };
    const Case cases[] = {
        {"p-ada", "g1", "Ada Park"},      {"p-bo", "g1", "bo@example.com"}, {"p-me", "g1", "Cy Lund (You)"},
        {"ada@example.com", "g1", "Unknown"}, {"p-ada", "g2", "Unknown"}, {std::nullopt, "g1", "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manager->displayNameForOriginalContributorParticipantID(c.participantID, c.groupID), c.name)
            << c.participantID.value_or("none") << " in " << c.groupID;
    EXPECT_FALSE(manager->nameForOriginalContributorParticipantID("p-ada", "g2"));

    const auto me = manager->groupMemberDataForPrimaryAccount();
    ASSERT_TRUE(me);
    EXPECT_TRUE(me->isMeParticipant);
    EXPECT_EQ(me->shortContactDisplayName, "Cy");
    EXPECT_EQ(me->handle, "cy@example.com");
    EXPECT_EQ(me->participantID, "p-me");
    ASSERT_TRUE(me->contact);
    EXPECT_EQ(me->contact->identifier, "me");
}

// A handle is looked up as what it is, a phone number (shown in its international form), an
// e-mail address (shown as given) or any other handle; the user's own contact is kept until the
// contacts change.
TEST(AccountSharingGroupMemberData, EachKindOfHandleFindsItsContactAndIsShownInItsOwnForm) {
    outside::testing::TemporaryDirectory dir;
    auto contacts = std::make_shared<outside::contacts::ContactStore>(dir / "contacts.json");
    outside::contacts::ContactList list;
    list.countryCode = "1";
    list.contacts = {{"c1", "Ada", "Park", {"ada@example.com"}, {"415 555 0100"}},
                     {"c2", "Bo", "", {"skipper"}, {}},
                     {"me", "Cy", "Lund", {"cy@example.com"}, {}}};
    list.meIdentifier = "me";
    ASSERT_TRUE(contacts->save(list));
    auto accounts = std::make_shared<outside::vendoraccounts::VendorAccountStore>(dir / "accounts");
    ASSERT_TRUE(accounts->setPrimaryAccount(outside::vendoraccounts::VendorAccount{"alt-1", "Cy van Lund", "cy@example.com"}));
    std::vector<std::string> errors;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });
    auto manager = HZAccountSharingGroupMemberDataManagerTesting::make(contacts, std::make_shared<KRTOngoingSharingGroupProvider>(), accounts);
    struct Case {
        const char* handle;
        std::optional<std::string> contact;
        const char* shown;
    };
    const Case cases[] = {
        {"+14155550100", "c1", "+1 415 555 0100"},
        {"ADA@Example.com", "c1", "ADA@Example.com"},
        {"skipper", "c2", "skipper"},
        {"+442079460000", std::nullopt, "+44 207 946 0000"},
        {"nobody", std::nullopt, "nobody"},
    };
    for (const auto& c : cases) {
        _HZAccountSharingGroupMemberDataManager::Participant participant;
        participant.handle = c.handle;
        const auto members = manager->groupMemberDataForGroupParticipants({participant});
        ASSERT_EQ(members.size(), 1u);
        EXPECT_EQ(members[0].contact ? std::optional(members[0].contact->identifier) : std::nullopt, c.contact) << c.handle;
        EXPECT_EQ(members[0].handleForDisplay, c.shown) << c.handle;
        EXPECT_EQ(members[0].displayName(), members[0].contact ? *members[0].contactDisplayName : c.shown) << c.handle;
    }
    EXPECT_TRUE(errors.empty());
    _HZAccountSharingGroupMemberDataManager::Participant empty;
    EXPECT_EQ(manager->groupMemberDataForGroupParticipants({empty}).at(0).handleForDisplay, "");
    EXPECT_EQ(errors, (std::vector<std::string>{"Received unexpected empty address for group member.",
                                                "Received unexpected empty handle for group member."}));
    outside::log::setSinkForTesting(nullptr);

    // The primary account's names come from the person-name formatter; its own contact is kept
    // until the contacts change.
    auto me = manager->groupMemberDataForPrimaryAccount();
    ASSERT_TRUE(me && me->contact);
    EXPECT_EQ(me->contactDisplayName, "Cy van Lund");
    EXPECT_EQ(me->shortContactDisplayName, "Cy");
    EXPECT_EQ(me->contact->givenName, "Cy");
    // An account that has the parts of its name and a user name of its own is named by those.
    ASSERT_TRUE(accounts->setPrimaryAccount(
        outside::vendoraccounts::VendorAccount{"alt-1", "Cy van Lund", "cy@example.com", "Cyrus", "van", "Lund", "+14155550199"}));
    me = manager->groupMemberDataForPrimaryAccount();
    ASSERT_TRUE(me);
    EXPECT_EQ(me->contactDisplayName, "Cyrus van Lund");
    EXPECT_EQ(me->shortContactDisplayName, "Cyrus");
    EXPECT_EQ(me->handle, "+14155550199");
    EXPECT_EQ(me->handleForDisplay, "+1 415 555 0199");
    list.contacts.back().givenName = "Cyrus";
    ASSERT_TRUE(outside::contacts::ContactStore(dir / "contacts.json").save(list));
    me = manager->groupMemberDataForPrimaryAccount();
    ASSERT_TRUE(me && me->contact);
    EXPECT_EQ(me->contact->givenName, "Cyrus");
}

// The user's own contact is asked for once also when there is none: the answer stays until
// the contacts change, and a later member build neither reads the contacts nor logs again.
TEST(AccountSharingGroupMemberData, NoContactOfTheUsersOwnIsKeptAsAnAnswerUntilTheContactsChange) {
    outside::testing::TemporaryDirectory dir;
    const auto file = dir / "contacts.json";
    auto contacts = std::make_shared<outside::contacts::ContactStore>(file);
    outside::contacts::ContactList list;
    list.contacts = {{"c1", "Cy", "Lund", {"cy@example.com"}, {}}};
    ASSERT_TRUE(contacts->save(list));
    auto accounts = std::make_shared<outside::vendoraccounts::VendorAccountStore>(dir / "accounts");
    ASSERT_TRUE(accounts->setPrimaryAccount(outside::vendoraccounts::VendorAccount{"alt-1", "Cy Lund", "cy@example.com"}));
    auto manager = HZAccountSharingGroupMemberDataManagerTesting::make(contacts, std::make_shared<KRTOngoingSharingGroupProvider>(), accounts);
    auto me = manager->groupMemberDataForPrimaryAccount();
    ASSERT_TRUE(me);
    EXPECT_FALSE(me->contact) << "no contact is the user's own";

    // The file is made unreadable in place, its size and times as they were: a store read now
    // would fail and say so.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    {
        std::fstream in(file, std::fstream::in | std::fstream::out | std::fstream::binary);
        in << std::string(static_cast<std::size_t>(before.st_size), ' ');
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    std::vector<std::string> errors;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });
    me = manager->groupMemberDataForPrimaryAccount();
    outside::log::setSinkForTesting(nullptr);
    ASSERT_TRUE(me);
    EXPECT_FALSE(me->contact);
    EXPECT_EQ(errors, std::vector<std::string>{}) << "the kept answer, without reading the contacts";

    // A change forgets it: the user's own contact saved now is found.
    list.meIdentifier = "c1";
    ASSERT_TRUE(contacts->save(list));
    me = manager->groupMemberDataForPrimaryAccount();
    ASSERT_TRUE(me && me->contact);
    EXPECT_EQ(me->contact->identifier, "c1");
}

std::string handleOf(std::string name) {
    for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return name + "@example.com";
}

TEST(AccountSharingGroupMemberData, AGroupIsDescribedByTheShortNamesOfUpToThreeOthers) {
    outside::testing::TemporaryDirectory dir;
    auto contacts = std::make_shared<outside::contacts::ContactStore>(dir / "contacts.json");
    outside::contacts::ContactList list;
    for (const char* given : {"Ada", "Bo", "Cy", "Di"}) list.contacts.push_back({given, given, "Park", {handleOf(given)}, {}});
    ASSERT_TRUE(contacts->save(list));
    auto manager = HZAccountSharingGroupMemberDataManagerTesting::make(contacts);
    using P = _HZAccountSharingGroupMemberDataManager::Participant;
    const P me{"me@example.com", 1, 0, std::nullopt, true};
    const auto participant = [](std::string handle) {
        P p;
        p.handle = std::move(handle);
        p.permissionLevel = 1;
        return p;
    };
    const auto named = [&](const char* name) { return participant(handleOf(name)); };
    const P stranger = participant("stranger@example.com");
    struct Case {
        std::vector<P> participants;
        const char* description;
    };
    const Case cases[] = {
        {{me}, "Not shared with anyone"},
        {{me, stranger}, "Shared with 1 person"},
        {{me, stranger, participant("other@example.com")}, "Shared with 2 people"},
        {{me, named("Ada")}, "Shared with Ada"},
        {{me, named("Ada"), stranger}, "Shared with Ada and 1 others"},
        {{me, named("Ada"), named("Bo")}, "Shared with Ada and Bo"},
        {{me, named("Ada"), named("Bo"), named("Cy")}, "Shared with Ada, Bo, and Cy"},
        {{me, named("Ada"), named("Bo"), named("Cy"), named("Di")}, "Shared with Ada, Bo and 2 others"},
        // A list that leaves the user out counts no one for them.
        {{named("Ada"), named("Bo")}, "Shared with Ada and Bo"},
        {{named("Ada"), named("Bo"), named("Cy"), named("Di")}, "Shared with Ada, Bo and 2 others"},
        {{me, named("Ada"), named("Bo"), named("Cy"), stranger}, "Shared with Ada, Bo and 2 others"},
    };
    for (const auto& c : cases) EXPECT_EQ(hz_groupMemberTableViewCellDescription(VaultringSharingGroup{"g", "Family", c.participants}, *manager), c.description);

    const auto members = manager->groupMemberDataForGroupParticipants({me, named("Ada"), stranger});
    ASSERT_EQ(members.size(), 3u);
    EXPECT_TRUE(members[0].isMeParticipant);
    EXPECT_EQ(members[1].displayName(), "Ada Park");
    EXPECT_EQ(members[1].shortContactDisplayName, "Ada");
    EXPECT_EQ(members[2].displayName(), "stranger@example.com");
    EXPECT_FALSE(members[2].contact);
    const auto invited = _HZAccountSharingGroupMemberDataManager::VaultringSharingParticipantsFromGroupMembers(members);
    ASSERT_EQ(invited.size(), 3u);
    EXPECT_EQ(invited[1].handle, "ada@example.com");
    EXPECT_EQ(invited[1].permissionLevel, 1);
}

// The text an avatar shows: its initials, or none for the outline of a person.
std::optional<std::string> avatarText(const std::shared_ptr<outside::imaging::Image>& avatar) {
    if (!avatar || avatar->representations().size() != 1) return "(not one vector image)";
    const auto& svg = avatar->representations().front().svgSource;
    const auto open = svg.find("<text");
    if (open == std::string::npos) return std::nullopt;
    const auto start = svg.find('>', open) + 1;
    return svg.substr(start, svg.find("</text>") - start);
}

TEST(AccountSharingGroupMemberData, AvatarsShowTheInitialsOfTheContactOrAPerson) {
    using M = _HZAccountSharingGroupMemberDataManager;
    outside::testing::TemporaryDirectory dir;
    auto contacts = std::make_shared<outside::contacts::ContactStore>(dir / "contacts.json");
    ASSERT_TRUE(contacts->save({"", {{"c1", "Ada", "Park", {"ada@example.com"}, {}}}, ""}));
    auto accounts = std::make_shared<outside::vendoraccounts::VendorAccountStore>(dir / "accounts");
    ASSERT_TRUE(accounts->setPrimaryAccount(outside::vendoraccounts::VendorAccount{"alt-1", "Cy van Lund", "cy@example.com"}));
    auto manager = HZAccountSharingGroupMemberDataManagerTesting::make(contacts, {}, accounts);
    struct Case {
        std::optional<outside::contacts::Contact> contact;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {outside::contacts::Contact{"c1", "Ada", "Park", {}, {}}, "AP"},
        {outside::contacts::Contact{"c2", "\u00C9lise", "", {}, {}}, "\u00C9"},
        {outside::contacts::Contact{"c3", "<b>", "&", {}, {}}, "&lt;&amp;"},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto avatar = manager->avatarImageForContact(c.contact, M::kMemberAvatarDiameter);
        EXPECT_EQ(avatarText(avatar), c.text) << (c.contact ? c.contact->identifier : "none");
        EXPECT_EQ(avatar->size().width, M::kMemberAvatarDiameter);
    }

    EXPECT_EQ(avatarText(manager->avatarImageForPrimaryAccountOwnerWithDiameter(20)), "CL");
    M::Participant ada;
    ada.handle = "ada@example.com";
    M::Participant me;
    me.handle = "cy@example.com";
    me.isCurrentUser = true;
    const auto members = manager->groupMemberDataForGroupParticipants({ada, me});
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(avatarText(members[0].avatarImageForGroupMemberCell), "AP");
    EXPECT_EQ(avatarText(members[1].avatarImageForGroupMemberCell), "CL");
    EXPECT_EQ(members[1].displayName(), "Cy van Lund");

    // The account's profile picture, once it has one, stands for its owner.
    auto pictures = outside::vendoraccounts::ProfilePictureStore::forPrimaryAccount(accounts);
    const auto png = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(3, 3, 9, 8, 7));
    ASSERT_TRUE(png);
    ASSERT_TRUE(pictures->setProfilePicture(*png));
    const auto picture = manager->avatarImageForPrimaryAccountOwnerWithDiameter(20);
    ASSERT_TRUE(picture && !picture->representations().empty());
    EXPECT_EQ(picture->representations().front().kind, outside::imaging::Representation::Kind::bitmap);
    // Another account signed in has no picture yet.
    ASSERT_TRUE(accounts->setPrimaryAccount(outside::vendoraccounts::VendorAccount{"alt-2", "Di Ek", "di@example.com"}));
    EXPECT_EQ(avatarText(manager->avatarImageForPrimaryAccountOwnerWithDiameter(20)), "DE");
}

// Each diameter's rendering scope is made once, at the screen's scale of that moment, and used
// for every avatar of that diameter after.
TEST(AccountSharingGroupMemberData, AvatarsOfOneDiameterReuseOneRenderingScope) {
    using M = _HZAccountSharingGroupMemberDataManager;
    const auto before = outside::imaging::mainScreenBackingScaleFactor();
    auto manager = HZAccountSharingGroupMemberDataManagerTesting::make(nullptr);
    const outside::contacts::Contact ada{"c1", "Ada", "Park", {}, {}};
    const auto pixelWidth = [](const std::shared_ptr<outside::imaging::Image>& image) { return image->representations().at(0).pixelWidth; };
    outside::imaging::setMainScreenBackingScaleFactor(2);
    EXPECT_EQ(pixelWidth(manager->avatarImageForContact(ada, M::kMemberAvatarDiameter)), 74);
    outside::imaging::setMainScreenBackingScaleFactor(3);
    EXPECT_EQ(pixelWidth(manager->avatarImageForContact(ada, M::kMemberAvatarDiameter)), 74);
    EXPECT_EQ(pixelWidth(manager->avatarImageForContact(ada, 20)), 60);
    // The placeholder is drawn at the scale of the moment.
    EXPECT_EQ(pixelWidth(manager->placeholderAvatarImageWithDiameter(M::kMemberAvatarDiameter)), 111);
    outside::imaging::setMainScreenBackingScaleFactor(before);
}

TEST(AccountSharingGroupMemberData, WithoutAFamilyServiceTheFamilyHasNoParticipants) {
    outside::dispatch::TestScheduler scheduler;
    std::optional<std::vector<_HZAccountSharingGroupMemberDataManager::Participant>> family;
    bool onMain = false;
    hz_getVaultringSharingParticipantsForFamilyMembersWithCompletionHandler(*VaultringSharingGroupManager::sharedManager(), [&](auto participants) {
        onMain = outside::dispatch::Queue::main()->isCurrent();
        family = std::move(participants);
    });
    EXPECT_FALSE(family) << "answered later, on the main queue";
    scheduler.runUntilIdle();
    ASSERT_TRUE(family);
    EXPECT_TRUE(family->empty());
    EXPECT_TRUE(onMain);
}

// A family service that answers every request with one family.
class FamilyOf : public outside::desktop::FamilyService {
public:
    explicit FamilyOf(outside::Result<outside::desktop::FamilyRecord> family) : family_(std::move(family)) {}
    void fetchFamily(std::int64_t, std::function<void(outside::Result<outside::desktop::FamilyRecord>)> completion) override { completion(family_); }

private:
    outside::Result<outside::desktop::FamilyRecord> family_;
};

TEST(AccountSharingGroupMemberData, TheFamilyGivesTheOthersWhoseAccountsCanReceiveGroups) {
    outside::dispatch::TestScheduler scheduler;
    std::vector<std::string> logged;
    // What the password manager's log handle is given.
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        if (record.subsystem == KRTLog::vorerodid().subsystem() && record.category == KRTLog::vorerodid().category()) logged.push_back(record.message);
    });
    // The group sharing asked knows the sister and the brother; it cannot tell about the aunt,
    // and says yes for the cousin with an error.
    outside::testing::TemporaryDirectory dir;
    VaultringSharingGroupManager sharing(dir / "availability.json", [](const std::string& handle) -> VaultringSharingGroupManager::Availability {
        if (handle == "aunt@example.com") return {false, outside::Error::withDescription("test", 7, "unreachable")};
        if (handle == "cousin@example.com") return {true, outside::Error::withDescription("test", 8, "stale")};
        return handle == "sister@example.com";
    });
    outside::desktop::FamilyRecord record;
    record.members = {{"me@example.com", true}, {"sister@example.com", false}, {"brother@example.com", false}, {std::nullopt, false}, {"aunt@example.com", false}};
    const auto withCousin = [&] {
        auto more = record;
        more.members.push_back({"cousin@example.com", false});
        return more;
    }();
    struct Case {
        const char* name;
        outside::Result<outside::desktop::FamilyRecord> family;
        std::vector<std::string> handles;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases{
        {"a family", record, {"sister@example.com"}, {"Failed to check recipient eligibility for shared account groups with error:"}},
        {"a yes with an error", withCousin, {"sister@example.com", "cousin@example.com"},
         {"Failed to check recipient eligibility for shared account groups with error:",
          "Failed to check recipient eligibility for shared account groups with error:"}},
        {"no family", outside::Error::withDescription("test", 1, "none"), {}, {"Failed to fetch FAKinring with error:"}},
    };
    for (const Case& c : cases) {
        outside::desktop::FamilyService::setShared(std::make_shared<FamilyOf>(c.family));
        logged.clear();
        std::optional<std::vector<_HZAccountSharingGroupMemberDataManager::Participant>> family;
        int calls = 0;
        hz_getVaultringSharingParticipantsForFamilyMembersWithCompletionHandler(sharing, [&](auto participants) {
            EXPECT_TRUE(outside::dispatch::Queue::main()->isCurrent()) << c.name;
            ++calls;
            family = std::move(participants);
        });
        scheduler.runUntilIdle();
        ASSERT_TRUE(family) << c.name;
        EXPECT_EQ(calls, 1) << c.name;
        std::vector<std::string> handles;
        for (const auto& participant : *family) {
            handles.push_back(participant.handle);
            EXPECT_EQ(participant.permissionLevel, 1) << c.name;
        }
        EXPECT_EQ(handles, c.handles) << c.name;
        // Each error once for every member it was logged for (the aunt's, and the cousin's beside its yes).
        for (const auto& error : c.errors) {
            const auto startsWith = [&](const std::string& m) { return m.rfind(error, 0) == 0; };
            EXPECT_EQ(std::count_if(logged.begin(), logged.end(), startsWith), std::count(c.errors.begin(), c.errors.end(), error)) << c.name << ": " << error;
        }
    }
    outside::desktop::FamilyService::setShared(nullptr);
    outside::log::setSinkForTesting(nullptr);
}

TEST(AccountSharingGroupMemberData, TheLogDescriptionNamesEveryFieldWithTheBracketBeforeTheContact) {
    _HZAccountSharingGroupMemberData member;
    member.handle = "ann@example.com";
    member.handleForDisplay = "ann@example.com";
    member.contactDisplayName = "Ann Example";
    member.groupPermissionLevel = 1;
    member.isMeParticipant = true;
    member.inviteStatus = 2;
    member.participantID = "p-1";
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&member));
    EXPECT_EQ(member.description(), "<_HZAccountSharingGroupMemberData: " + std::string(address) +
                                        "; contactDisplayName = Ann Example; shortContactDisplayName = (null); handle = ann@example.com; "
                                        "handleForDisplay = ann@example.com; permissionLevel = 1; isMeParticipant = YES; inviteStatus = 2>; "
                                        "hasContact = NO; participantID: p-1;");
}

TEST(AccountSharingGroupMemberData, MembersAreEqualWhenEveryFieldMatchesAndEqualMembersHashAlike) {
    using Member = _HZAccountSharingGroupMemberData;
    auto avatar = outside::imaging::Image::withBitmap(outside::imaging::Bitmap::filled(2, 2, 1, 2, 3));
    Member base;
    base.handle = "ann@example.com";
    base.handleForDisplay = "ann@example.com";
    base.contactDisplayName = "Ann Example";
    base.avatarImageForGroupMemberCell = avatar;
    base.groupPermissionLevel = 1;
    base.inviteStatus = 2;
    base.contact = outside::contacts::Contact{"c1", "Ann", "Example", {"ann@example.com"}, {}};
    base.participantID = "p-1";

    struct Case {
        const char* name;
        std::function<void(Member&)> change;
        bool equal;
    };
    const Case cases[] = {
        {"a copy", [](Member&) {}, true},
        {"both without short name", [](Member& m) { m.shortContactDisplayName.reset(); }, true},
        {"other full name", [](Member& m) { m.contactDisplayName = "Ann E."; }, false},
        {"full name absent", [](Member& m) { m.contactDisplayName.reset(); }, false},
        {"other short name", [](Member& m) { m.shortContactDisplayName = "Ann"; }, false},
        {"other handle", [](Member& m) { m.handle = "bo@example.com"; }, false},
        {"other handle for display", [](Member& m) { m.handleForDisplay = "Ann"; }, false},
        {"an equal-looking but other avatar", [](Member& m) { m.avatarImageForGroupMemberCell = outside::imaging::Image::withBitmap(outside::imaging::Bitmap::filled(2, 2, 1, 2, 3)); }, false},
        {"other permission level", [](Member& m) { m.groupPermissionLevel = 0; }, false},
        {"the current user", [](Member& m) { m.isMeParticipant = true; }, false},
        {"other invitation state", [](Member& m) { m.inviteStatus = 3; }, false},
        {"no contact", [](Member& m) { m.contact.reset(); }, false},
        {"other participant", [](Member& m) { m.participantID = "p-2"; }, false},
        {"no participant", [](Member& m) { m.participantID.reset(); }, false},
    };
    for (const auto& c : cases) {
        Member other = base;
        c.change(other);
        EXPECT_EQ(other == base, c.equal) << c.name;
        EXPECT_EQ(base == other, c.equal) << c.name;
        if (c.equal) EXPECT_EQ(other.hash(), base.hash()) << c.name;
    }

    // An absent avatar matches nothing: two distinct members without one differ, a member is
    // still equal to itself.
    Member noAvatar = base;
    noAvatar.avatarImageForGroupMemberCell = nullptr;
    Member sameWithoutAvatar = noAvatar;
    EXPECT_FALSE(noAvatar == sameWithoutAvatar);
    EXPECT_TRUE(noAvatar == noAvatar);

    // The hash is the exclusive or of the fields' hashes and the integers.
    const std::hash<std::string> text;
    EXPECT_EQ(base.hash(), text("Ann Example") ^ text("ann@example.com") ^ text("ann@example.com") ^ std::hash<const void*>()(avatar.get()) ^ text("c1") ^
                               text("p-1") ^ std::size_t(1) ^ std::size_t(2) ^ std::size_t(0));
}

TEST(AccountSharingGroupMemberData, TheSharedManagerReadsTheContactsAsThePasswordManagerApp) {
    const auto& store = _HZAccountSharingGroupMemberDataManager::sharedManager()->contactStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->configuration().assumedIdentity, "com.zantic.Tallykeep");
}
