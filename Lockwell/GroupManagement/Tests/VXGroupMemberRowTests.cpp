// The member row (texts, picture and "More…" menu), the member's detail page and the members
// list that makes them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Lockwell/GroupManagement/VXGroupMemberDetailView.h"
#include "Lockwell/GroupManagement/VXGroupMemberImageCache.h"
#include "Lockwell/GroupManagement/VXGroupMemberRow.h"
#include "Lockwell/GroupManagement/VXGroupMembersList.h"
#include "Lockwell/GroupManagement/VXGroupMembersProvider.h"
#include "Lockwell/GroupManagement/Tests/VXGroupMemberPicturesFixture.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Outside/Contacts/Contact.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Log/Log.h"
#include "Outside/UI/AlertSound.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pressing.h"

using namespace outside::ui;
using Level = VXGroupMember::PermissionLevel;
using Invite = VXGroupMember::InviteState;

namespace {

VXGroupMember rowPerson(std::string name, std::string handle, Level level = Level::readWrite, Invite invite = Invite::accepted) {
    VXGroupMember m;
    m.displayName = std::move(name);
    m.handle = VXUserHandle{handle};
    m.handleForDisplay = "shown " + handle;
    m.permissionLevel = level;
    m.inviteStatus = invite;
    return m;
}

// Flattens a menu into strings, with "--" for a divider, so that one comparison covers its
// entries, their order and their grouping.
std::vector<std::string> menuTexts(const std::vector<NodeRef>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.kind() == outside::ui::Kind::divider ? "--" : n.text());
    return out;
}

// Rows made by row() report into the two fields below through callbacks that capture this, so a
// row must not be used after its test has ended. The image cache comes from the base class.
class GroupMemberRowTest : public VXGroupMemberPicturesFixture {
protected:
    // Several tests write this default. Removing it here keeps a value from reaching the next
    // test, even when an ASSERT ends a test early. This body runs before the base destructor lifts
    // the home override.
    ~GroupMemberRowTest() override { lumora_browserDefaults()->removeObject(KRTOngoingCredentialSharingReadOnlyPermissionKey); }

    // The parameters come in another order than the row's constructor takes them: here canEdit
    // precedes showsMenu, and the unknown-sender flag comes last. All of them are plain bools, so
    // a swapped pair would still compile.
    VXGroupMemberRow row(VXGroupMember member, bool canEdit, bool showsMenu = true, bool meLabel = true, bool unknownSender = false) {
        return VXGroupMemberRow(
            std::move(member), showsMenu, canEdit, unknownSender, [this] { ++removals; },
            [this](Level level) { levels.push_back(level); }, meLabel, cache);
    }
    // Looks the menu up by the member's raw handle. The identifier may sit on a node around the
    // menu instead of on the menu itself, in which case the menu is searched for inside that node.
    static std::vector<NodeRef> menu(Inspector& ui, const std::string& handle) {
        auto node = ui.byId("GroupMemberMenu-" + handle);
        if (node.kind() != outside::ui::Kind::menu) node = node.byKind(outside::ui::Kind::menu);
        return node.children();
    }

    int removals = 0;
    // Holds the requested levels in the order they were asked for, so a test can compare the whole
    // sequence.
    std::vector<Level> levels;
};

}  // namespace

TEST_F(GroupMemberRowTest, TitlesSubtitlesAndMenusFollowTheMember) {
    // This case runs with editing and the read-only default both on, so the missing permission
    // choices and removal entry follow from the owner level alone.
    auto owner = rowPerson("Olga", "olga@example.com", Level::owner);
    // The attached card is what turns "Add to Contacts…" into "Show Contact Card" in the expected
    // menu.
    owner.contact = std::make_shared<const outside::contacts::Contact>(outside::contacts::Contact{"C-1", "Olga", "", {"olga@example.com"}, {}});
    auto me = rowPerson("Me", "me@example.com", Level::readWrite);
    me.isCurrentUser = true;
    const auto phone = rowPerson("Pat", "+15551234567", Level::readWrite);
    // Ivy is both pending and read-only, and the expected subtitle is "Invited": the open
    // invitation takes precedence over "View only".
    const auto pending = rowPerson("Ivy", "ivy@example.com", Level::readOnly, Invite::pending);
    const auto viewer = rowPerson("Vic", "vic@example.com", Level::readOnly);
    struct Case {
        const char* name;
        VXGroupMember member;
        bool canEdit;
        bool meLabel;
        // Value stored under the read-only permission key before the row is made. It decides
        // whether an editor sees the two permission choices.
        bool readOnlyDefault;
        std::string title;
        std::string subtitle;  // "" for none
        std::vector<std::string> menu;
    };
    // The two viewer cases differ in the default alone. Off, the menu has five entries; on, it has
    // eight, because "Can make changes", "View only" and a second divider come in before the
    // removal entry.
    const Case cases[] = {
        {"owner with a card", owner, true, true, true, "Olga", "Owner",
         {"shown olga@example.com", "Show Contact Card", "Copy Email Address"}},
        {"me with the label", me, false, true, false, "Me (You)", "", {"shown me@example.com", "Copy Email Address"}},
        {"me without it", me, false, false, false, "Me", "", {"shown me@example.com", "Copy Email Address"}},
        {"phone", phone, false, true, false, "Pat", "", {"shown +15551234567", "Add to Contacts…", "Copy Phone Number"}},
        {"pending viewer", pending, false, true, false, "Ivy", "Invited", {"shown ivy@example.com", "Add to Contacts…", "Copy Email Address"}},
        {"viewer, default off", viewer, true, true, false, "Vic", "View only",
         {"shown vic@example.com", "Add to Contacts…", "Copy Email Address", "--", "Remove From Group"}},
        {"viewer, default on", viewer, true, true, true, "Vic", "View only",
         {"shown vic@example.com", "Add to Contacts…", "Copy Email Address", "--", "Can make changes", "View only", "--", "Remove From Group"}},
    };
    for (const auto& c : cases) {
        // Written in each pass, since the value from the previous case would otherwise still be in
        // force, and before the row is made and its menu read.
        lumora_browserDefaults()->setBool(c.readOnlyDefault, KRTOngoingCredentialSharingReadOnlyPermissionKey);
        VXGroupMemberRow made = row(c.member, c.canEdit, true, c.meLabel);
        EXPECT_EQ(made.title(), c.title) << c.name;
        // A missing subtitle and an empty one count as the same here, which is why the table can
        // use "" for none.
        EXPECT_EQ(made.subtitle().value_or(""), c.subtitle) << c.name;
        Inspector ui{Element(made)};
        EXPECT_TRUE(ui.byText(c.title)) << c.name;
        EXPECT_EQ(menuTexts(menu(ui, c.member.handle.rawValue)), c.menu) << c.name;
    }
}

TEST_F(GroupMemberRowTest, TheMenuHandsOnPermissionAndRemovalAndCanBeLeftOut) {
    lumora_browserDefaults()->setBool(true, KRTOngoingCredentialSharingReadOnlyPermissionKey);
    const auto viewer = rowPerson("Vic", "vic@example.com", Level::readOnly);
    Inspector ui(Element(row(viewer, true)));
    auto items = menu(ui, "vic@example.com");
    // The indexes below hold for the eight-entry menu only: 0 to 2 are the handle, the contacts
    // entry and the copy entry, 3 is a divider, 4 and 5 are the permission choices, 6 is a divider
    // and 7 is the removal.
    ASSERT_EQ(items.size(), 8u);
    EXPECT_FALSE(items[4].isOn()) << "Can make changes";
    EXPECT_TRUE(items[5].isOn()) << "View only";
    ASSERT_TRUE(items[5].toggle());
    ASSERT_TRUE(items[4].toggle());
    EXPECT_EQ(levels, (std::vector<Level>{Level::readOnly, Level::readWrite})) << "each choice asks for its level, also the one already on";
    // A single press reaches the removal callback at once; the row itself puts no further question
    // in between.
    ASSERT_TRUE(ui.byId("RemoveFromGroupButton").press());
    EXPECT_EQ(removals, 1);

    // Editing stays on for this row, so the absent menu is due to showsMenu alone.
    Inspector plain(Element(row(viewer, true, /*showsMenu=*/false)));
    EXPECT_FALSE(plain.byId("GroupMemberMenu-vic@example.com"));
    EXPECT_TRUE(plain.byText("Vic"));
}

// The options button: light title-2, secondary, and primary only while it is pressed.
TEST_F(GroupMemberRowTest, TheOptionsButtonIsPrimaryOnlyWhilePressed) {
    Inspector ui(Element(row(rowPerson("Vic", "vic@example.com", Level::readOnly), true)));
    // Finds the button's label afresh on each call, so that checks made after ui.update() read the
    // redrawn node. An empty label slot gives an empty reference, which the first ASSERT below
    // catches before anything is read from it.
    auto label = [&ui] {
        auto node = ui.byId("GroupMemberMenu-vic@example.com");
        if (node.kind() != outside::ui::Kind::menu) node = node.byKind(outside::ui::Kind::menu);
        auto header = node.slot(outside::ui::Slot::label);
        return header.empty() ? NodeRef{} : header.front();
    };
    ASSERT_TRUE(label());
    ASSERT_TRUE(label()->font());
    EXPECT_EQ(label()->font()->style, outside::ui::Font::Style::title2);
    EXPECT_EQ(label()->font()->weight, outside::ui::Font::Weight::light);
    EXPECT_EQ(label()->foreground(), outside::ui::Color::secondary());
    // The second pass releases the button, which shows that the primary colour does not stay
    // behind after a press.
    for (const bool pressed : {true, false}) {
        ASSERT_TRUE(outside::ui::setPressing(ui.byId("GroupMemberMenu-vic@example.com"), pressed));
        // The colour belongs to the drawn label, so the tree is redrawn before the label is read
        // again.
        ui.update();
        EXPECT_EQ(label()->foreground(), pressed ? outside::ui::Color::primary() : outside::ui::Color::secondary()) << pressed;
    }
}

TEST_F(GroupMemberRowTest, AnUnknownSendersOwnerShowsTheUnknownSenderImage) {
    // The last four arguments are canEdit, showsMenu, meLabel and unknownSender. Both rows in this
    // test set unknownSender, and they differ in level: the flag replaces the owner's picture but
    // leaves a read-write member's in place.
    Inspector owner(Element(row(rowPerson("Olga", "olga@example.com", Level::owner), false, false, true, true)));
    EXPECT_TRUE(owner.byId("UnknownSenderImage"));
    EXPECT_FALSE(owner.byId("GroupMemberImage"));
    Inspector other(Element(row(rowPerson("Vic", "vic@example.com"), false, false, true, true)));
    EXPECT_FALSE(other.byId("UnknownSenderImage"));
    EXPECT_TRUE(other.byId("GroupMemberImage"));
}

TEST_F(GroupMemberRowTest, AddingToContactsWithoutTheServiceLogsAndSounds) {
    // A reference to the system sound's own counter, which may already be above zero. The checks
    // therefore use the difference from soundsBefore.
    auto& sound = AlertSound::system().playCount;
    const long long soundsBefore = sound.get();
    std::vector<std::pair<std::string, bool>> asked;
    std::vector<const VXAddToContactsAnchoringView*> anchors;
    int performed = 0;
    struct Case {
        VXAddToContactsViewAnchor::ActionItemsSource source;
        // Running totals over the cases so far, not amounts per case: the third case expects 2
        // sounds because it adds none to the 2 before it.
        int performed, sounds;
    };
    // Builds a source that notes what it was asked and answers with fixed items. The items are
    // captured by copy because the parameter ends with this call, while the notes go by reference
    // to the test's own vectors.
    const auto recording = [&](std::vector<VXAddToContactsViewAnchor::DataDetectorItem> items) {
        return [&, items](const std::string& h, bool isPhone, const std::shared_ptr<VXAddToContactsAnchoringView>& anchor) {
            asked.emplace_back(h, isPhone);
            anchors.push_back(anchor.get());
            return items;
        };
    };
    // No source at all plays the sound. Next, the item marked true has no action, so the sound
    // plays again and the action of the item marked false is not run in its place. Last, a marked
    // item with an action is performed silently.
    const Case cases[] = {
        {nullptr, 0, 1},
        {recording({{false, [&] { ++performed; }}, {true, nullptr}}), 0, 2},
        {recording({{true, [&] { ++performed; }}}), 1, 2},
    };
    for (const auto& c : cases) {
        VXAddToContactsViewAnchor::actionItemsSource() = c.source;
        Inspector ui(Element(row(rowPerson("Pat", "+15551234567"), false)));
        ASSERT_TRUE(ui.byId("AddToContactsButton").press());
        EXPECT_EQ(performed, c.performed);
        EXPECT_EQ(sound.get() - soundsBefore, c.sounds) << "the desktop's alert sound";
    }
    // The source is shared state that outlasts the rows, so the one backed by the contacts file is
    // put back for the tests that rely on it.
    VXAddToContactsViewAnchor::actionItemsSource() = VXAddToContactsViewAnchor::contactsFileActionItems();
    // Three presses but two questions, because the case without a source has nothing to record.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], std::make_pair(std::string("+15551234567"), true)) << "the handle, asked for phone number actions";
    // The pointers are compared with null and not followed, since the views behind them may be
    // gone with their rows.
    for (const auto* anchor : anchors) EXPECT_NE(anchor, nullptr) << "in the context of the row's anchoring view";
}

// Without the platform's service, "Add to Contacts…" offers, in a popover at the row's menu,
// a contact with the member's handle by its kind; only "Create Contact" adds it to the user's
// contacts file and opens the new card for editing, and "Cancel" writes nothing. A handle the
// contacts already hold opens that card, and nothing is added twice.
TEST_F(GroupMemberRowTest, AddingToContactsWritesTheHandleToTheContactsFileOnlyOnceConfirmed) {
    // Notes what the row asks the desktop to open, so the test can check the card without starting
    // an application. It is installed as the shared workspace and taken out again at the end.
    auto workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
    outside::desktop::Workspace::setShared(workspace);
    // New contacts are looked for in the default store. The fixture's own contacts member backs
    // the image cache and is a separate object.
    const auto store = outside::contacts::ContactStore::defaultStore();
    struct Case {
        const char* handle;
        bool isPhone;
    };
    for (const Case& c : {Case{"+15551234567", true}, Case{"vic@example.com", false}}) {
        SCOPED_TRACE(c.handle);
        Inspector ui(Element(row(rowPerson("Vic", c.handle), false)));
        // The first pass leaves opened cards in the record, so the count is taken anew for each
        // handle.
        const auto opened = workspace->openedWithDefault.size();
        ASSERT_TRUE(ui.byId("AddToContactsButton").press());
        ASSERT_TRUE(ui.popover().byId("AddToContactsPopover"));
        EXPECT_TRUE(ui.popover().byText(c.handle));
        ASSERT_TRUE(ui.popover().byId("AddToContactsCancelButton").press());
        EXPECT_FALSE(ui.popover());
        EXPECT_FALSE(*store->firstContactMatchingHandle(c.handle)) << "nothing written before the person confirms";
        EXPECT_EQ(workspace->openedWithDefault.size(), opened) << "and no card opened";

        ASSERT_TRUE(ui.byId("AddToContactsButton").press());
        ASSERT_TRUE(ui.popover().byId("AddToContactsCreateButton").press());
        EXPECT_FALSE(ui.popover());
        // The answer has two layers: the outer one tells whether the lookup worked, the inner one
        // whether a contact was found. Both are checked before the contact is read.
        const auto added = store->firstContactMatchingHandle(c.handle);
        ASSERT_TRUE(added && *added) << "the handle is in the contacts";
        EXPECT_EQ((*added)->phoneNumbers, c.isPhone ? std::vector<std::string>{c.handle} : std::vector<std::string>{});
        EXPECT_EQ((*added)->emailAddresses, c.isPhone ? std::vector<std::string>{} : std::vector<std::string>{c.handle});
        ASSERT_FALSE(workspace->openedWithDefault.empty());
        EXPECT_EQ(workspace->openedWithDefault.back(), "addressbook://" + (*added)->identifier + "?edit");

        // This row was made before the contact existed, yet the third press finds the contact and
        // goes straight to its card.
        ASSERT_TRUE(ui.byId("AddToContactsButton").press());
        EXPECT_FALSE(ui.popover()) << "a known handle needs no offer";
        EXPECT_EQ(workspace->openedWithDefault.back(), "addressbook://" + (*added)->identifier + "?edit") << "the same card again";
    }
    const auto list = store->contactList();
    ASSERT_TRUE(list);
    // Each handle was pressed three times, once cancelled, once confirmed and once already known,
    // and that adds up to one contact apiece.
    EXPECT_EQ(list->contacts.size(), 2u) << "one contact per handle";
    outside::desktop::Workspace::setShared(nullptr);
}

// A contacts file that cannot be read is left as it is; the failure is logged and the desktop's
// alert sound plays.
TEST_F(GroupMemberRowTest, AContactsFileThatCannotBeReadIsKeptAndTheFailureSounds) {
    const auto file = outside::xdg::dataHome() / "lumora" / "contacts" / "contacts.json";
    // Opening a stream for writing does not create missing directories, so they are made first.
    // The braces below close the stream, so the text is in the file before the row reads it.
    std::filesystem::create_directories(file.parent_path());
    { std::ofstream(file) << "not a contact list"; }
    auto& sound = AlertSound::system().playCount;
    const long long soundsBefore = sound.get();
    std::vector<std::string> errors;
    // Only error records are kept, so other log lines cannot upset the exact comparison below. The
    // sink refers to a local vector and has to be removed before the test returns.
    outside::log::setSinkForTesting([&errors](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r.message);
    });
    Inspector ui(Element(row(rowPerson("Vic", "vic@example.com"), false)));
    ASSERT_TRUE(ui.byId("AddToContactsButton").press());
    // The unreadable file does not stop the popover from opening; the failure shows once the
    // person confirms.
    ASSERT_TRUE(ui.popover().byId("AddToContactsCreateButton").press());
    EXPECT_EQ(sound.get() - soundsBefore, 1);
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(errors, std::vector<std::string>{"VXAddToContactsViewAnchor: Failed to save the new contact to the contacts file."});
    // Reads the raw file instead of asking a store, because the point is that its text was not
    // replaced.
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a contact list");
}

TEST_F(GroupMemberRowTest, TheDetailPageOffersRemovalOnlyForAnEditorAndANonOwner) {
    const auto phone = rowPerson("Pat", "+15551234567");
    struct Case {
        VXGroupMember member;
        bool canEdit;
        bool dismissAfter;
        bool hasButton;
        int dismissals;
    };
    // The first two cases lack the button for one reason each: an owner despite the right to edit,
    // then a non-owner without that right. The last two differ in dismissAfter alone, which turns
    // 0 dismissals into 1.
    const Case cases[] = {
        {rowPerson("Olga", "olga@example.com", Level::owner), true, true, false, 0},
        {phone, false, true, false, 0},
        {phone, true, false, true, 0},
        {phone, true, true, true, 1},
    };
    for (const auto& c : cases) {
        // The counter is a field of the fixture and would carry over from the previous case.
        removals = 0;
        Inspector ui(NavigationStack(Element(VXGroupMemberDetailView(c.member, c.canEdit, [this] { ++removals; }, c.dismissAfter, std::nullopt, cache))));
        EXPECT_EQ(bool(ui.byId("RemoveFromGroupButton")), c.hasButton);
        if (!c.hasButton) continue;
        EXPECT_EQ(ui.byId("HandleCaption").text(), "Phone");
        EXPECT_TRUE(ui.byText("shown +15551234567")) << "the handle as shown to people";
        ASSERT_TRUE(ui.byId("RemoveFromGroupButton").press());
        EXPECT_EQ(removals, 1);
        EXPECT_EQ(ui.dismissRequests(), c.dismissals);
    }
    // With editing off the page has no removal button, so no removal callback is given.
    Inspector mail(Element(VXGroupMemberDetailView(rowPerson("Vic", "vic@example.com"), false, nullptr, false, std::nullopt, cache)));
    EXPECT_EQ(mail.byId("HandleCaption").text(), "Email");
}

TEST_F(GroupMemberRowTest, TheListHandsRowsTheirMembersHandleAndLeadsEditorsToEveryPage) {
    auto me = rowPerson("Me", "me@example.com", Level::owner);
    me.isCurrentUser = true;
    auto other = rowPerson("Vic", "vic@example.com", Level::readOnly);
    std::vector<VXUserHandle> removed;
    std::vector<std::pair<VXUserHandle, Level>> updated;
    // The callbacks write to the vectors above by reference, so every list made here has to be
    // used within this test. Member details are on unless the caller turns them off.
    auto make = [&](bool canEdit, bool details = true) {
        VXGroupMembersList list;
        list.groupMembers = {me, other};
        list.showsMenu = true;
        list.canEdit = canEdit;
        list.canShowGroupMemberDetails = details;
        list.removeMember = [&](const VXUserHandle& h) { removed.push_back(h); };
        list.updatePermission = [&](const VXUserHandle& h, Level l) { updated.emplace_back(h, l); };
        return list;
    };
    lumora_browserDefaults()->setBool(true, KRTOngoingCredentialSharingReadOnlyPermissionKey);
    Inspector ui(Form({Element(make(true, false))}));
    // The search starts from Vic's row, so the button pressed is certain to be his.
    ASSERT_TRUE(ui.byId("GroupMemberRow-vic@example.com").byId("RemoveFromGroupButton").press());
    // Entry 4 is "Can make changes", at that position because the default was switched on above
    // and the menu has its full eight entries.
    ASSERT_TRUE(menu(ui, "vic@example.com")[4].toggle());
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].rawValue, "vic@example.com") << "the handle, not the handle shown";
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0].second, Level::readWrite);
    EXPECT_FALSE(ui.byId("GroupMemberRow-me@example.com").byId("RemoveFromGroupButton")) << "never the owner";

    // With details, each row is a link that brings the member's page onto the stack: the
    // user's own page for anyone, an empty page for another member of a group one cannot edit.
    struct Stack {
        VXGroupMembersList list;
        // Maps every tag to the text "unmapped". If that text appeared, the list would be relying
        // on its surroundings to turn a link into a page.
        Element body(Context& cx) const {
            auto path = cx.state<std::vector<AnyTag>>("path");
            return NavigationStackAny(path.binding(), Form({Element(list)}), [](const AnyTag&) { return Element(Text("unmapped")); });
        }
    };
    for (const bool canEdit : {false, true}) {
        for (const char* name : {"Me", "Vic"}) {
            Inspector linked(Element(Stack{make(canEdit)}));
            ASSERT_TRUE(linked.byText(name).press()) << name;
            linked.update();
            const bool own = std::string(name) != "Vic";
            // Of the four combinations, Vic without the right to edit is the one that gets no
            // detail page; the user's own page opens either way.
            EXPECT_EQ(linked.byId("GroupMemberDetailView").exists(), own || canEdit) << name << " " << canEdit;
            EXPECT_FALSE(linked.byText("unmapped").exists()) << "the stack needs no mapping of its own";
        }
    }

    // The pages: every member's for an editor; only the user's own otherwise.
    for (const bool canEdit : {true, false}) {
        // Asks the list for its pages directly, without going through a link, to check the same
        // rule where the page is made.
        const auto list = make(canEdit);
        Inspector own(list.detailView({me, canEdit}));
        EXPECT_TRUE(own.byId("GroupMemberDetailView")) << canEdit;
        Inspector others(list.detailView({other, canEdit}));
        EXPECT_EQ(bool(others.byId("GroupMemberDetailView")), canEdit);
        if (!canEdit) continue;
        ASSERT_TRUE(others.byId("RemoveFromGroupButton").press());
        EXPECT_EQ(removed.back().rawValue, "vic@example.com");
    }
}

TEST_F(GroupMemberRowTest, TheProviderAsksTheSharedManagerForOneReadWriteParticipant) {
    const auto store = outside::contacts::ContactStore::defaultStore();
    // Saved before the provider is asked, because the expected display name "Nia Ray" is put
    // together from this contact's first and last name.
    ASSERT_TRUE(store->save(outside::contacts::ContactList{"", {{"C-9", "Nia", "Ray", {"nia@example.com"}, {}}}, ""}).ok());
    VXGroupMembersProviderMain provider;
    EXPECT_EQ(provider.manager, _HZAccountSharingGroupMemberDataManager::sharedManager());
    const auto members = provider.groupMembers("nia@example.com");
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].handle.rawValue, "nia@example.com");
    EXPECT_EQ(members[0].permissionLevel, Level::readWrite);
    EXPECT_EQ(members[0].contactDisplayName.value_or(""), "Nia Ray");
    const auto me = provider.currentUserGroupMember();
    EXPECT_TRUE(me.isCurrentUser) << "nobody signed in: the user is still named";
    EXPECT_EQ(me.displayName, "Me");
    // Empties the list again so that Nia does not stay behind in the default store.
    ASSERT_TRUE(store->save(outside::contacts::ContactList{}).ok());
}
