// The shared groups' screens as a person sees them, on a real X server (under-xvfb.sh): the
// sidebar's invitations and a group's members, driven as a person would and read back by OCR
// (Debian's tesseract). Set LUMORA_UI_SCREENSHOT_DIR to keep the pictures.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AppWindowsFixture.h"
#include "Hosts/PasswordManager/PasswordManagerWindows.h"
#include "Lockwell/AppShell/VXAppRootModel.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Lockwell/Tests/Support/VXProviderMocks.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Imaging/TextRecognizer.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"
#include "Outside/UI/TokenField.h"
#include "ScreenReading.h"

using outside::passwordmanager::testing::readsWord;
using outside::passwordmanager::testing::xdotool;
using outside::passwordmanager::testing::xdotoolClick;
using outside::passwordmanager::testing::readWidget;

namespace {

// Windows are drawn at twice their size, as on a high-density screen: small type reads
// unreliably at one. Set before the fixture makes the application.
[[maybe_unused]] const bool groupsDrawnAtTwiceTheSize = qputenv("QT_SCALE_FACTOR", "2");

VXGroupMember person(const std::string& handle, const std::string& name, VXGroupMember::PermissionLevel level, bool isCurrentUser = false) {
    VXGroupMember m;
    m.handle = VXUserHandle{handle};
    m.handleForDisplay = handle;
    m.displayName = name;
    m.contactDisplayName = name;  // as the provider names a member found among the contacts
    m.permissionLevel = level;
    m.isCurrentUser = isCurrentUser;
    return m;
}

// The visible label of `window` showing `text`.
QLabel* labelShowing(QWidget* window, const QString& text) {
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->text().contains(text) && label->isVisibleTo(window)) return label;
    return nullptr;
}

class GroupsScreenshotTest : public AppWindowsFixture {
protected:
    void SetUp() override {
        AppWindowsFixture::SetUp();
        if (!outside::imaging::TextRecognizer::shared()->isAvailable()) GTEST_SKIP() << "no OCR program (tesseract)";
        // The groups as the app's groups store holds them once its provider delivered them.
        groups = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMock>());
        store->appDefaults()->setBool(false, VXAppRootModel::onboardingShouldShowDefaultsKey);
        store->setGroupsStore(groups);
    }
    void TearDown() override {
        AppWindowsFixture::TearDown();
        groups.reset();
    }
    void deliver(std::vector<VXSharingGroup> invitations, std::vector<VXSharingGroup> joined) {
        groups->invitations.set(invitations);
        groups->groups.set(joined);
        groups->hasLoadedGroups.set(true);
        groups->invitationsAndGroupsPublisher.send({std::move(invitations), std::move(joined)});
    }
    QWidget* mainWindow() { return windows->application().window(0); }
    // A click of the left button near the leading edge of the list row (a frame named "Row")
    // showing `text`, as a person selects it; false when no row shows it.
    bool clickRowShowing(const QString& text) {
        QWidget* row = labelShowing(mainWindow(), text);
        while (row && row->objectName() != "Row") row = row->parentWidget();
        if (!row) return false;
        outside::passwordmanager::testing::clickLeadingEdge(row);
        pump();
        return true;
    }

    // Shows the group "Allotment" of `members`, presses its Manage and gives the window that
    // opens; null when none opens.
    QWidget* manageGroup(std::vector<VXGroupMember> members) {
        VXSharingGroup garden{KRTSavedAccount::GroupID{"garden"}, "Allotment", ""};
        garden.members = std::move(members);
        deliver({}, {garden});
        openWindows();
        if (!clickRowShowing("Allotment") || !windows->host().window(0).byId("ManageGroupButton").press()) return nullptr;
        pump();
        QWidget* sheet = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top != mainWindow() && labelShowing(top, "contacts")) sheet = top;
        return sheet;
    }
    // The entry titled `title` of the More… menu of the row of `handle` in `sheet`, the menu
    // opened as a click opens it (its items are made then), with the window drawn again while
    // it is open; null when the row has no such menu or entry.
    QAction* memberMenuEntry(QWidget* sheet, const std::string& handle, const QString& title) {
        auto* more = sheet->findChild<QToolButton*>(QString::fromStdString("GroupMemberMenu-" + handle));
        if (!more || !more->menu()) return nullptr;
        Q_EMIT more->menu()->aboutToShow();
        pump();
        for (QAction* action : more->menu()->actions())
            if (action->text() == title) return action;
        return nullptr;
    }

    // Clicks "Add People" in the members window `manage` (with xdotool on the X server, as a
    // person does) and gives the token field of the sheet that opens: the widget its editor
    // keeps; null when there is no such button or no sheet with a field opens.
    QWidget* addPeopleField(QWidget* manage) {
        QAbstractButton* addPeople = nullptr;
        for (QAbstractButton* b : manage->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->text().contains("Add People")) addPeople = b;
        if (!addPeople || !xdotoolClick(addPeople, [this] { pump(); })) return nullptr;
        QWidget* to = nullptr;
        pumpUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && top != mainWindow() && labelShowing(top, "To:"))
                    for (QWidget* f : top->findChildren<QWidget*>())
                        if (f->isVisible() && f->findChild<QObject*>("TokenFieldEditor", Qt::FindDirectChildrenOnly)) to = f;
            return to != nullptr;
        });
        return to;
    }

    std::shared_ptr<VXGroupsStore> groups;
};

TEST_F(GroupsScreenshotTest, TheInvitationsListShowsTheGroupAndWhoInvitedAndViewOpensTheInvitationWhole) {
    // The inviter is one of the user's contacts: the row names the group and the person.
    outside::contacts::ContactList contacts;
    contacts.contacts.push_back({"nora", "Nora", "Quillfeather", {"nora.quill@example.com"}, {}});
    ASSERT_TRUE(outside::contacts::ContactStore::defaultStore()->save(contacts).ok());
    VXSharingGroup club{KRTSavedAccount::GroupID{"book-club"}, "Lanternreaders", ""};
    club.members = {person("nora.quill@example.com", "Nora Quillfeather", VXGroupMember::PermissionLevel::owner),
                    person("me@example.com", "Me", VXGroupMember::PermissionLevel::readWrite, true)};
    deliver({club}, {});
    openWindows();
    ASSERT_TRUE(clickRowShowing("Group Invitations"));
    QWidget* name = labelShowing(mainWindow(), "Lanternreaders");
    QWidget* sender = labelShowing(mainWindow(), "invited you");
    ASSERT_TRUE(name && sender) << "the invitation is not in the list";
    // The list alone, without the sidebar beside it: the widest pane around the invitation
    // that does not hold the sidebar's row.
    QWidget* list = name;
    while (list && !list->isAncestorOf(sender)) list = list->parentWidget();
    QWidget* sidebarRow = labelShowing(mainWindow(), "Group Invitations");
    while (list && list->parentWidget() && !list->parentWidget()->isAncestorOf(sidebarRow)) list = list->parentWidget();
    ASSERT_TRUE(list);
    const std::string text = readWidget(list, "group-invitations");
    // The row's own buttons: declining, and the invitation's details.
    for (const char* word : {"Lanternreaders", "Nora", "Quillfeather", "invited", "Decline", "View"})
        EXPECT_TRUE(readsWord(text, word)) << "\"" << word << "\" is not read in the invitations:\n" << text;

    // "View" opens the invitation in a sheet that shows it whole, its title on one line.
    QAbstractButton* view = nullptr;
    for (QAbstractButton* button : list->findChildren<QAbstractButton*>())
        if (button->text() == "View" && button->isVisibleTo(mainWindow())) view = button;
    ASSERT_TRUE(view);
    view->click();
    pump();
    QWidget* sheet = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top != mainWindow() && top->findChild<QScrollArea*>()) sheet = top;
    ASSERT_TRUE(sheet) << "View opened no sheet";
    for (QScrollArea* area : sheet->findChildren<QScrollArea*>())
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << "the sheet is narrower than the invitation";
    const std::string details = readWidget(sheet, "invitation-sheet");
    for (const char* word : {"Invitation", "Lanternreaders", "invited", "join"})
        EXPECT_TRUE(readsWord(details, word)) << "\"" << word << "\" is not read in the invitation's sheet:\n" << details;
}

TEST_F(GroupsScreenshotTest, ManagingAGroupListsItsMembers) {
    // Otto is one of the user's contacts (his picture is his monogram); Pia is not.
    outside::contacts::ContactList contacts;
    contacts.contacts.push_back({"otto", "Otto", "Berg", {"otto@example.com"}, {}});
    ASSERT_TRUE(outside::contacts::ContactStore::defaultStore()->save(contacts).ok());
    VXSharingGroup garden{KRTSavedAccount::GroupID{"garden"}, "Allotment", ""};
    // A long name, and a member who may only look has a second line: the row grows to show
    // them whole.
    garden.members = {person("otto@example.com", "Otto Berg", VXGroupMember::PermissionLevel::readWrite),
                      person("pia@example.com", "Pia Lund", VXGroupMember::PermissionLevel::readWrite),
                      person("wil@example.com", "Wilhelmina Ashcombe Thistlewood", VXGroupMember::PermissionLevel::readOnly),
                      person("ida@example.com", "Ida Marchbank", VXGroupMember::PermissionLevel::owner, true)};
    deliver({}, {garden});
    openWindows();
    auto& main = windows->host().window(0);
    ASSERT_TRUE(clickRowShowing("Allotment"));
    // The group's header above its accounts: the members' pictures before their count, each a
    // round picture with the member drawn on it (light on grey), not a flat shape.
    QLabel* count = labelShowing(mainWindow(), "4 Members");
    ASSERT_TRUE(count) << "the group has no header";
    QWidget* header = count;
    while (header && header->objectName() != "GroupHeader") header = header->parentWidget();
    ASSERT_TRUE(header) << "the count is not in the group's header";
    const QImage shot = header->grab().toImage();
    outside::ui::qt::testing::keepShot(shot, "group-header");
    const double scale = shot.devicePixelRatio();
    const int picturesEnd = static_cast<int>(count->mapTo(header, QPoint(0, 0)).x() * scale);
    const QColor background = shot.pixelColor(1, 1);
    const auto differs = [&](QColor c) {
        return std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) + std::abs(c.blue() - background.blue()) > 60;
    };
    QRect drawn;
    int light = 0, dark = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < picturesEnd; ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (!differs(c)) continue;
            drawn |= QRect(x, y, 1, 1);
            (c.lightness() > 200 ? light : dark) += 1;
        }
    ASSERT_FALSE(drawn.isEmpty()) << "no pictures before the count";
    EXPECT_GE(drawn.width(), drawn.height() * 3 / 2) << "the pictures overlapping by half";
    EXPECT_FALSE(differs(shot.pixelColor(drawn.topLeft()))) << "round pictures leave their corners empty";
    EXPECT_GT(light, 0) << "the member drawn on the picture";
    EXPECT_GT(dark, light);
    ASSERT_TRUE(main.byId("ManageGroupButton").press());
    pump();
    QWidget* sheet = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top != mainWindow() && labelShowing(top, "contacts")) sheet = top;
    ASSERT_TRUE(sheet) << "Manage opened no window of its own";
    readWidget(sheet, "group-members");
    // Each member's name and subtitle, read in their own column: the pictures and buttons
    // beside it would run into it.
    struct Shown {
        const char* given;
        std::vector<const char*> words;
    };
    for (const Shown& member : {Shown{"Otto", {"Otto", "Berg"}}, Shown{"Pia", {"Pia", "Lund"}},
                                Shown{"Wilhelmina", {"Wilhelmina", "Ashcombe", "Thistlewood", "View", "only"}}}) {
        QLabel* label = labelShowing(sheet, member.given);
        ASSERT_TRUE(label) << member.given << " is not among the members";
        const std::string text = readWidget(label->parentWidget(), (std::string("group-member-") + member.given).c_str());
        for (const char* word : member.words)
            EXPECT_TRUE(readsWord(text, word)) << "\"" << word << "\" is not read in the row of " << member.given << ":\n" << text;
    }
}

TEST_F(GroupsScreenshotTest, RemovingAMemberFromTheirRowsMenuAsksInAnAlertOverTheSheet) {
    QWidget* sheet = manageGroup({person("otto@example.com", "Otto Berg", VXGroupMember::PermissionLevel::readWrite),
                                  person("ida@example.com", "Ida Marchbank", VXGroupMember::PermissionLevel::owner, true)});
    ASSERT_TRUE(sheet) << "Manage opened no window of its own";
    QAction* remove = memberMenuEntry(sheet, "otto@example.com", "Remove From Group");
    ASSERT_TRUE(remove && remove->isEnabled()) << "no Remove From Group in Otto's menu";
    remove->trigger();
    pump();
    QWidget* alert = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->objectName() == "Alert") alert = top;
    ASSERT_TRUE(alert) << "removing asks nothing";
    EXPECT_EQ(alert->parentWidget(), sheet) << "the alert does not ask over the sheet";
    EXPECT_TRUE(alert->isModal());
    EXPECT_TRUE(sheet->frameGeometry().contains(alert->frameGeometry().center())) << "the alert is not over the sheet";
    if (QScreen* screen = alert->screen()) outside::ui::qt::testing::keepShot(screen->grabWindow(0).toImage(), "remove-member-alert-over-sheet");
    const std::string text = readWidget(alert, "remove-member-alert");
    for (const char* word : {"Otto", "Remove"})
        EXPECT_TRUE(readsWord(text, word)) << "\"" << word << "\" is not read in the alert:\n" << text;
}

// "Add to Contacts…" in the row of a member the contacts do not hold offers the new contact in
// a window over the sheet, and only its "Create Contact" writes it to the contacts.
TEST_F(GroupsScreenshotTest, AddingAMemberToTheContactsOffersTheContactBeforeWritingIt) {
    auto workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
    outside::desktop::Workspace::setShared(workspace);
    QWidget* sheet = manageGroup({person("pia@example.com", "Pia Lund", VXGroupMember::PermissionLevel::readWrite),
                                  person("ida@example.com", "Ida Marchbank", VXGroupMember::PermissionLevel::owner, true)});
    ASSERT_TRUE(sheet) << "Manage opened no window of its own";
    QAction* add = memberMenuEntry(sheet, "pia@example.com", "Add to Contacts…");
    ASSERT_TRUE(add && add->isEnabled()) << "no Add to Contacts… in Pia's menu";
    add->trigger();
    pump();
    const auto store = outside::contacts::ContactStore::defaultStore();
    EXPECT_FALSE(*store->firstContactMatchingHandle("pia@example.com")) << "written before the person confirms";
    QWidget* offer = nullptr;
    QAbstractButton* create = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || top == sheet || top == mainWindow()) continue;
        for (QAbstractButton* button : top->findChildren<QAbstractButton*>())
            if (button->text() == "Create Contact") offer = top, create = button;
    }
    ASSERT_TRUE(offer && create) << "no offer of the contact";
    if (QScreen* screen = offer->screen()) outside::ui::qt::testing::keepShot(screen->grabWindow(0).toImage(), "add-to-contacts-offer");
    const std::string text = readWidget(offer, "add-to-contacts-offer");
    for (const char* word : {"Contacts", "Create", "Cancel"})
        EXPECT_TRUE(readsWord(text, word)) << "\"" << word << "\" is not read in the offer:\n" << text;
    const QPointer<QWidget> shown(offer);
    create->click();
    pump();
    const auto added = store->firstContactMatchingHandle("pia@example.com");
    ASSERT_TRUE(added && *added) << "Create Contact wrote nothing";
    EXPECT_EQ((*added)->emailAddresses, std::vector<std::string>{"pia@example.com"});
    ASSERT_FALSE(workspace->openedWithDefault.empty());
    EXPECT_EQ(workspace->openedWithDefault.back(), "addressbook://" + (*added)->identifier + "?edit");
    EXPECT_TRUE(!shown || !shown->isVisible()) << "the offer stays after it was taken";
    outside::desktop::Workspace::setShared(nullptr);
}

TEST_F(GroupsScreenshotTest, TheMovePickerOffersTheGroupsAndMovesTheAccountToTheChosenOne) {
    const VXSharingGroup garden{KRTSavedAccount::GroupID{"garden"}, "Allotment", ""};
    const VXSharingGroup chess{KRTSavedAccount::GroupID{"chess"}, "Knightfall", ""};
    deliver({}, {garden, chess});
    save("shopper", "grocer.example");
    openWindows();
    ASSERT_TRUE(clickRowShowing("grocer"));
    // The details' share button: its menu is filled as it opens.
    QMenu* picker = nullptr;
    std::string offered;
    for (QToolButton* button : mainWindow()->findChildren<QToolButton*>()) {
        offered += "[" + button->text().toStdString() + " " + button->toolTip().toStdString() + (button->menu() ? " menu" : "") + (button->isVisibleTo(mainWindow()) ? " visible" : "") + "] ";
        if (!button->menu() || !button->isVisibleTo(mainWindow())) continue;
        Q_EMIT button->menu()->aboutToShow();
        for (QAction* action : button->menu()->actions()) {
            offered += action->text().toStdString() + " | ";
            if (action->menu() && action->text().contains("Move to Group")) picker = action->menu();
        }
    }
    ASSERT_TRUE(picker) << "no Move to Group in the share menu: " << offered;
    const std::string text = readWidget(picker, "move-to-group-picker");
    for (const char* word : {"Allotment", "Knightfall"})
        EXPECT_TRUE(readsWord(text, word)) << "\"" << word << "\" is not offered:\n" << text;
    QAction* chosen = nullptr;
    for (QAction* action : picker->actions())
        if (action->text().contains("Knightfall")) chosen = action;
    ASSERT_TRUE(chosen && chosen->isEnabled());
    chosen->trigger();
    pump();
    auto& main = windows->host().window(0);
    ASSERT_TRUE(main.alert().exists()) << "moving asks first";
    ASSERT_TRUE(main.alert().byText("Move to Group").press());
    pump();
    // The store moves on its own queue: wait (bounded) for the moved account to come back.
    std::optional<KRTSavedAccount::GroupID> group;
    for (int i = 0; i < 100 && group != chess.id; ++i) {
        for (const auto& account : store->accountStore()->accounts.get())
            if (account.userName() == "shopper") group = account.groupID();
        if (group != chess.id) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pump();
        }
    }
    EXPECT_EQ(group, chess.id) << "the account is not in the chosen group";
}

// The alert that refuses an address outside the contacts asks over the add-members sheet, and
// Escape closes it, as its "Edit Participants" does: the sheet stays, with the address typed.
// Driven with xdotool on the X server, as a person types and presses keys.
TEST_F(GroupsScreenshotTest, EscapeClosesTheAlertThatRefusesAnAddressOutsideTheContacts) {
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is not installed";
    // Otto is the user's one contact; the address typed is nobody's.
    outside::contacts::ContactList contacts;
    contacts.contacts.push_back({"otto", "Otto", "Berg", {"otto@example.com"}, {}});
    ASSERT_TRUE(outside::contacts::ContactStore::defaultStore()->save(contacts).ok());
    VXSharingGroup garden{KRTSavedAccount::GroupID{"garden"}, "Allotment", ""};
    garden.members = {person("ida@example.com", "Ida Marchbank", VXGroupMember::PermissionLevel::owner, true)};
    deliver({}, {garden});
    openWindows();
    ASSERT_TRUE(clickRowShowing("Allotment"));
    ASSERT_TRUE(windows->host().window(0).byId("ManageGroupButton").press());
    pump();
    const auto pumping = [this] { pump(); };
    auto visibleWindow = [&](const std::function<bool(QWidget*)>& is) -> QWidget* {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top != mainWindow() && is(top)) return top;
        return nullptr;
    };
    QWidget* manage = visibleWindow([](QWidget* w) { return labelShowing(w, "contacts") != nullptr; });
    ASSERT_TRUE(manage) << "Manage opened no window of its own";
    QWidget* to = addPeopleField(manage);
    ASSERT_TRUE(to) << "Add People opened no sheet with a field to type in";
    // What the field holds: its tokens, the typed text as it stands.
    auto typed = [&] {
        std::string text;
        for (std::size_t i = 0; i < windows->host().windowCount(); ++i) {
            auto shown = windows->host().window(i).sheet().byId("AddGroupMembersTokenField");
            const auto* hint = shown ? shown.style("tokenField").get<outside::ui::TokenFieldHint>() : nullptr;
            if (!hint) continue;
            for (const auto& token : hint->field->objectValue())
                if (const auto* piece = std::any_cast<std::string>(&token)) text += *piece;
        }
        return text;
    };
    QWidget* sheet = to->window();
    ASSERT_TRUE(xdotoolClick(to, pumping));
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "stranger@example.com"}, pumping));
    // The typed address is offered as the list's selected row; Return chooses it.
    // The contacts are looked up once typing has paused (on the test's clock).
    scheduler.advance(std::chrono::milliseconds(150));
    ASSERT_TRUE(pumpUntil([&] {
        QWidget* results = sheet->findChild<QWidget*>("ChildWindow");
        return results && results->isVisible() && labelShowing(results, "stranger@example.com") != nullptr;
    })) << "the typed address is not offered";
    ASSERT_TRUE(xdotool({"key", "Return"}, pumping));
    auto alert = [&] { return visibleWindow([](QWidget* w) { return w->objectName() == "Alert" && labelShowing(w, "Unable to invite"); }); };
    ASSERT_TRUE(pumpUntil([&] { return alert() != nullptr; })) << "the address outside the contacts is not refused";
    EXPECT_TRUE(labelShowing(alert(), "You can only invite people that are in your contacts."));
    ASSERT_TRUE(xdotool({"key", "Escape"}, pumping));
    EXPECT_TRUE(pumpUntil([&] { return alert() == nullptr; })) << "Escape does not close the alert";
    EXPECT_TRUE(sheet->isVisible()) << "Escape closed the sheet under the alert too";
    // The keyboard is the sheet's again: the next key goes to its field.
    ASSERT_TRUE(xdotool({"type", "x"}, pumping));
    EXPECT_TRUE(pumpUntil([&] { return typed() == "stranger@example.comx"; })) << typed();
}

// The contacts found for the typed text are listed in a window of their own under the field:
// a frameless child of the sheet's window hanging over the sheet's content (which keeps its
// size), while the keyboard stays with the field; Escape hides it.
TEST_F(GroupsScreenshotTest, TheResultsHangUnderTheFieldInAChildWindowOfTheSheet) {
    ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is not installed";
    outside::contacts::ContactList contacts;
    // Six people whose names begin as typed: one more than the list shows at once.
    for (const char* name : {"Otto", "Ottar", "Ottavia", "Ottilie", "Ottmar", "Ottokar"}) {
        const std::string lower = QString::fromLatin1(name).toLower().toStdString();
        contacts.contacts.push_back({lower, name, "Berg", {lower + "@example.com"}, {}});
    }
    ASSERT_TRUE(outside::contacts::ContactStore::defaultStore()->save(contacts).ok());
    QWidget* manage = manageGroup({person("ida@example.com", "Ida Marchbank", VXGroupMember::PermissionLevel::owner, true)});
    ASSERT_TRUE(manage) << "Manage opened no window of its own";
    const auto pumping = [this] { pump(); };
    QWidget* to = addPeopleField(manage);
    ASSERT_TRUE(to) << "Add People opened no sheet with a field to type in";
    QWidget* sheet = to->window();
    ASSERT_TRUE(xdotoolClick(to, pumping));
    const QSize sheetSize = sheet->size();
    ASSERT_TRUE(xdotool({"type", "--delay", "30", "ott"}, pumping));
    scheduler.advance(std::chrono::milliseconds(150));
    QWidget* results = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        results = sheet->findChild<QWidget*>("ChildWindow");
        return results && results->isVisible() && labelShowing(results, "Otto") != nullptr;
    })) << "Otto is not offered in a window of its own";
    pump();
    EXPECT_TRUE(results->isWindow());
    EXPECT_EQ(results->parentWidget()->window(), sheet) << "a child of the sheet's window";
    EXPECT_TRUE(results->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(results->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // Right under the field, from its leading edge (the field's origin as its editor reports
    // it to the field, in points of the screen).
    const QPoint fieldBottomLeft = to->mapToGlobal(QPoint(0, to->height()));
    EXPECT_LE(std::abs(results->geometry().left() - fieldBottomLeft.x()), 1);
    EXPECT_LE(std::abs(results->geometry().top() - fieldBottomLeft.y()), 1);
    EXPECT_EQ(sheet->size(), sheetSize) << "the list hangs over the sheet instead of pushing its content";
    EXPECT_EQ(QApplication::activeWindow(), sheet) << "the sheet keeps the keyboard";
    // Five rows at once, each name with its address; the sixth is scrolled to.
    int rowsInView = 0;
    for (QLabel* label : results->findChildren<QLabel*>())
        if (label->isVisibleTo(results) && label->text().endsWith(" Berg") &&
            results->rect().contains(QRect(label->mapTo(results, QPoint(0, 0)), label->size())))
            ++rowsInView;
    EXPECT_EQ(rowsInView, 5);
    if (QScreen* screen = sheet->screen()) outside::ui::qt::testing::keepShot(screen->grabWindow(0).toImage(), "add-members-results-window");
    // Typing goes on in the field while the list is shown.
    ASSERT_TRUE(xdotool({"type", "o"}, pumping));
    scheduler.advance(std::chrono::milliseconds(150));
    EXPECT_TRUE(pumpUntil([&] { return labelShowing(results, "Otto") != nullptr; }));
    ASSERT_TRUE(xdotool({"key", "Escape"}, pumping));
    EXPECT_TRUE(pumpUntil([&] {
        QWidget* shown = sheet->findChild<QWidget*>("ChildWindow");
        return !shown || !shown->isVisible();
    })) << "Escape does not hide the list";
    EXPECT_TRUE(sheet->isVisible()) << "Escape went past the field and closed the sheet";
}

}  // namespace
