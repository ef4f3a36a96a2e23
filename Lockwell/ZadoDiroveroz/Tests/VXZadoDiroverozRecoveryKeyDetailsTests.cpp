#include <gtest/gtest.h>

#include <chrono>
#include <climits>

#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/SharedComponents/VXZadoDiroverozIsMenuBarExtra.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/ZadoDiroveroz/Tests/ZadoDiroverozTestAccounts.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozAccountDetailsView.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Lockwell/Tests/Support/ImageBadgeHole.h"
#include "Lockwell/Tests/Support/AdaptiveRows.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;
using namespace std::chrono_literals;

namespace {

using zadodiroveroz_testing::kRecoveryKeyText;

VXAccount savedRecoveryKey(std::optional<std::string> group = std::nullopt, std::optional<std::string> contributor = std::nullopt,
                           std::optional<std::string> password = kRecoveryKeyText) {
    auto f = zadodiroveroz_testing::recoveryKeyFields();
    f.password = std::move(password);
    if (group) f.sharedGroupID = KRTSavedAccount::GroupID{*group};
    f.originalContributorParticipantID = std::move(contributor);
    return VXAccount(KRTSavedAccount::make(std::move(f)));
}

VXDiskwardRecoveryKeyViewModel recoveryKeyModel(std::optional<std::string> chip = "Q7") {
    return VXDiskwardRecoveryKeyViewModel{"SN-4711", "Halvobook 14", std::move(chip), "halvobook-14", false};
}

// The identifiers of the recovery key's rows and header, in the order they are shown.
void collectRecoveryKeyRows(const NodeRef& node, std::vector<std::string>& out) {
    if (node.identifier().rfind("ZadoDiroverozRecoveryKey", 0) == 0) out.push_back(node.identifier());
    for (const auto& child : node.children()) collectRecoveryKeyRows(child, out);
}
std::vector<std::string> recoveryKeyRowsShown(Inspector& ui) {
    std::vector<std::string> out;
    collectRecoveryKeyRows(ui.root(), out);
    return out;
}

NodeRef recoveryKeyMenuItem(const NodeRef& node, const std::string& text) {
    for (const auto& section : node.contextMenu())
        if (auto item = section.byText(text)) return item;
    return {};
}

class ZadoDiroverozRecoveryKeyDetailsTest : public ::testing::Test {
protected:
    // The key's details stand in the sectioned form; `sections` false is the flat one.
    Element details(const VXAccount& account, std::optional<VXDiskwardRecoveryKeyViewModel> keyModel, bool menuBar, bool sections = true) {
        return setIsMenuBarExtra(Element(VXZadoDiroverozAccountDetailsView{
                                     sections, account, [this](const VXZadoDiroverozPartialCredential& c) { partials.push_back(c); },
                                     environment.groupsStore(), std::move(keyModel)}),
                                 menuBar);
    }

    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    LockwellMockEnvironment environment{0};
    std::vector<VXZadoDiroverozPartialCredential> partials;
};

}  // namespace

// The computer's facts and the key stand in their order, the chip only when known, in the
// popover and in the menu-bar extra alike; clicking a fact selects it as a user name, the key as
// a password, which is masked.
TEST_F(ZadoDiroverozRecoveryKeyDetailsTest, AKeyShowsItsComputersFactsAndTheMaskedKeyAndEachRowSelectsItsValue) {
    using P = VXZadoDiroverozPartialCredential;
    const struct Case {
        const char* name;
        std::optional<std::string> chip;
        bool menuBar;
        std::vector<std::string> rows;
        std::vector<std::pair<std::string, P>> clicks;
    } cases[] = {
        {"with a chip", "Q7", true,
         {"ZadoDiroverozRecoveryKeyHeader", "ZadoDiroverozRecoveryKeyModel", "ZadoDiroverozRecoveryKeyChip",
          "ZadoDiroverozRecoveryKeySerialNumber", "ZadoDiroverozRecoveryKeyKey"},
         {{"ZadoDiroverozRecoveryKeyModel", P::username("Halvobook 14")},
          {"ZadoDiroverozRecoveryKeyChip", P::username("Q7")},
          {"ZadoDiroverozRecoveryKeySerialNumber", P::username("SN-4711")},
          {"ZadoDiroverozRecoveryKeyKey", P::password(kRecoveryKeyText)}}},
        {"without a chip, in the popover", std::nullopt, false,
         {"ZadoDiroverozRecoveryKeyHeader", "ZadoDiroverozRecoveryKeyModel", "ZadoDiroverozRecoveryKeySerialNumber",
          "ZadoDiroverozRecoveryKeyKey"},
         {{"ZadoDiroverozRecoveryKeySerialNumber", P::username("SN-4711")}, {"ZadoDiroverozRecoveryKeyKey", P::password(kRecoveryKeyText)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector ui(details(savedRecoveryKey(), recoveryKeyModel(c.chip), c.menuBar));
        EXPECT_EQ(recoveryKeyRowsShown(ui), c.rows);
        EXPECT_FALSE(ui.byId("ZadoDiroverozDetailsPassword")) << "not the usual fields";
        EXPECT_FALSE(ui.byText(kRecoveryKeyText)) << "the key is not drawn";
        EXPECT_TRUE(ui.byId("ZadoDiroverozRecoveryKeyKey").byId("PasswordText"));
        EXPECT_TRUE(ui.byId("ZadoDiroverozRecoveryKeyModel").byText("Halvobook 14"));
        EXPECT_TRUE(ui.byId("ZadoDiroverozRecoveryKeySerialNumber").byText("Serial number"));
        for (const auto& [row, selected] : c.clicks) {
            partials.clear();
            ASSERT_TRUE(ui.byId(row).byKind(Kind::button).press()) << row;
            EXPECT_EQ(partials, std::vector<P>{selected}) << row;
        }
    }
}

// The key's page is the same form as an account's: its insets, row height and spoken label; in
// the sectioned form (the popover) its details are the one section, and the flat form (the
// menu-bar extra) ends with the empty section every flat page ends with.
TEST_F(ZadoDiroverozRecoveryKeyDetailsTest, TheKeysPageIsTheUsualFormWithItsInsetsAndLabel) {
    for (const bool menuBar : {true, false}) {
        SCOPED_TRACE(menuBar ? "menu bar" : "popover");
        const auto key = savedRecoveryKey();
        Inspector ui(details(key, recoveryKeyModel(), menuBar, !menuBar));
        auto page = ui.byId("ZadoDiroverozAccountDetails");
        ASSERT_EQ(page.kind(), Kind::form);
        EXPECT_EQ(page.accessibilityLabel(), "Password information for " + key.effectiveTitle());
        const auto* insets = page.style("formInsets").get<EdgeInsets>();
        ASSERT_TRUE(insets);
        EXPECT_EQ(*insets, menuBar ? (EdgeInsets{0, 14, 14, 14}) : (EdgeInsets{5, 17, 17, 17}));
        const auto* height = page.style("defaultMinListRowHeight").get<double>();
        ASSERT_TRUE(height);
        EXPECT_EQ(*height, 36.0);
        const auto sections = page.allByKind(Kind::section);
        if (menuBar) {
            ASSERT_EQ(sections.size(), 2u);
            EXPECT_TRUE(sections[1].children().empty());
            EXPECT_FALSE(ui.byId("ZadoDiroverozRecoveryKeySerialNumber")) << "the flat form keeps its rows";
        } else {
            ASSERT_EQ(sections.size(), 1u);
            EXPECT_TRUE(sections[0].byId("ZadoDiroverozRecoveryKeySerialNumber"));
            EXPECT_TRUE(sections[0].byId("ZadoDiroverozRecoveryKeyKey"));
        }
    }
}

// In the flat form (the menu-bar extra) the key's header heads the usual rows of an account
// instead of the key's details, and its group follows as for any shared account.
TEST_F(ZadoDiroverozRecoveryKeyDetailsTest, InTheFlatFormTheKeysHeaderHeadsTheUsualRows) {
    environment.groupsStore()->groups.set({VXSharingGroup{KRTSavedAccount::GroupID{"family"}, "Family", ""}});
    Inspector ui(details(savedRecoveryKey("family", "participant-2"), recoveryKeyModel(), true, false));
    auto sections = ui.byId("ZadoDiroverozAccountDetails").allByKind(Kind::section);
    ASSERT_FALSE(sections.empty());
    const auto first = sections.front().children();
    ASSERT_GE(first.size(), 2u);
    EXPECT_TRUE(first[0].byId("ZadoDiroverozRecoveryKeyHeader"));
    EXPECT_TRUE(first[0].byId("DiskwardRecoveryKeyIcon"));
    EXPECT_TRUE(ui.byId("ZadoDiroverozDetailsGroup").byText("Family"));
    EXPECT_FALSE(ui.byId("ZadoDiroverozDetailsHeader")) << "the key's header, not an account's";
    EXPECT_FALSE(ui.byId("ZadoDiroverozRecoveryKeySerialNumber")) << "no details of the key here";
}

// Every row's menu copies its value as sensitive text, which leaves the pasteboard after a
// minute; a key without a password copies and selects an empty one.
TEST_F(ZadoDiroverozRecoveryKeyDetailsTest, CopyingFromARowsMenuMarksTheValueSensitive) {
    const struct Case {
        const char* row;
        const char* menu;
        std::string copied;
        std::optional<std::string> password;
    } cases[] = {
        {"ZadoDiroverozRecoveryKeyModel", "Copy Model", "Halvobook 14", kRecoveryKeyText},
        {"ZadoDiroverozRecoveryKeyChip", "Copy Chip", "Q7", kRecoveryKeyText},
        {"ZadoDiroverozRecoveryKeySerialNumber", "Copy Serial Number", "SN-4711", kRecoveryKeyText},
        {"ZadoDiroverozRecoveryKeyKey", "Copy Recovery Key", kRecoveryKeyText, kRecoveryKeyText},
        {"ZadoDiroverozRecoveryKeyKey", "Copy Recovery Key", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + c.copied);
        Pasteboard::general().setString("before");
        Inspector ui(details(savedRecoveryKey(std::nullopt, std::nullopt, c.password), recoveryKeyModel(), true));
        ASSERT_TRUE(recoveryKeyMenuItem(ui.byId(c.row), c.menu).press());
        auto items = Pasteboard::general().items();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].text, c.copied);
        EXPECT_TRUE(items[0].isSensitive);
        scheduler.advance(61s);
        EXPECT_FALSE(Pasteboard::general().string()) << "gone after a minute";
    }
    partials.clear();
    Inspector ui(details(savedRecoveryKey(std::nullopt, std::nullopt, std::nullopt), recoveryKeyModel(), true));
    ASSERT_TRUE(ui.byId("ZadoDiroverozRecoveryKeyKey").byKind(Kind::button).press());
    EXPECT_EQ(partials, std::vector{VXZadoDiroverozPartialCredential::password("")});
}

// In the menu-bar extra a click on a value copies it as sensitive text, with "Copied" shown;
// in the popover one-click copy is off and the click only selects.
TEST_F(ZadoDiroverozRecoveryKeyDetailsTest, OnlyInTheMenuBarExtraAClickOnAValueCopiesIt) {
    for (const bool menuBar : {true, false}) {
        for (const auto& [row, value, shown] : {std::tuple{"ZadoDiroverozRecoveryKeySerialNumber", "SN-4711", "FieldValue"},
                                                std::tuple{"ZadoDiroverozRecoveryKeyKey", kRecoveryKeyText, "PasswordTextValue"}}) {
            SCOPED_TRACE(std::string(row) + (menuBar ? " menu bar" : " popover"));
            Pasteboard::general().setString("before");
            Inspector ui(details(savedRecoveryKey(), recoveryKeyModel(), menuBar));
            auto valueShown = ui.byId(row).byId(shown);
            ASSERT_TRUE(valueShown);
            valueShown.tap();
            auto items = Pasteboard::general().items();
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0].text, menuBar ? std::string(value) : std::string("before"));
            EXPECT_EQ(items[0].isSensitive, menuBar);
            EXPECT_EQ(bool(ui.byId("OneClickCopyFeedback")), menuBar);
        }
    }
}

// A key of a shared group: the badge on the icon, then its Group and the member who shared it
// after the key. A group the store does not know has no row, but the badge stays.
TEST_F(ZadoDiroverozRecoveryKeyDetailsTest, AKeyOfASharedGroupShowsTheBadgeItsGroupAndItsContributor) {
    environment.groupsStore()->groups.set({VXSharingGroup{KRTSavedAccount::GroupID{"family"}, "Family", ""}});
    const auto shared = savedRecoveryKey("family", "participant-2");
    ASSERT_TRUE(shared.contributedByDisplayName());
    Inspector ui(details(shared, recoveryKeyModel(), true));
    EXPECT_TRUE(ui.byId("ZadoDiroverozRecoveryKeyHeader").byId("SharedAccountBadge"));
    const auto rows = recoveryKeyRowsShown(ui);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(std::vector(rows.end() - 3, rows.end()), (std::vector<std::string>{"ZadoDiroverozRecoveryKeyKey", "ZadoDiroverozRecoveryKeyGroup",
                                                                                "ZadoDiroverozRecoveryKeyContributor"}));
    EXPECT_TRUE(ui.byId("ZadoDiroverozRecoveryKeyGroup").byText("Family"));
    EXPECT_TRUE(ui.byId("ZadoDiroverozRecoveryKeyContributor").byText(*shared.contributedByDisplayName()));
    EXPECT_TRUE(ui.byId("ZadoDiroverozRecoveryKeyContributor").byText("Contributed By"));
    EXPECT_TRUE(ui.byId("ZadoDiroverozRecoveryKeyGroup").contextMenu().empty());

    Inspector unknown(details(savedRecoveryKey("elsewhere"), recoveryKeyModel(), true));
    EXPECT_TRUE(unknown.byId("SharedAccountBadge"));
    EXPECT_FALSE(unknown.byId("ZadoDiroverozRecoveryKeyGroup"));
    EXPECT_TRUE(unknown.byId("ZadoDiroverozRecoveryKeyContributor").byText("Unknown"))
        << "the user's own key of a group names a contributor too, here one no group the user knows names";

    Inspector personal(details(savedRecoveryKey(), recoveryKeyModel(), true));
    EXPECT_FALSE(personal.byId("SharedAccountBadge"));
}

// A value row stands side by side, centred in the menu-bar extra and on the first text baseline
// in the popover, its label on one line; at accessibility sizes the label stands over the value.
TEST_F(ZadoDiroverozRecoveryKeyDetailsTest, ValueRowsAlignByWhereTheyStandAndStackAtAccessibilitySizes) {
    const struct Case {
        bool menuBar;
        DynamicTypeSize size;
        bool stacked;
        VerticalAlignment alignment;
        std::optional<int> labelLines;
    } cases[] = {
        {true, DynamicTypeSize::large, false, VerticalAlignment::center, 1},
        {false, DynamicTypeSize::large, false, VerticalAlignment::firstTextBaseline, 1},
        {false, DynamicTypeSize::accessibility2, true, VerticalAlignment::center, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.menuBar ? "menu bar " : "popover ") + std::to_string(static_cast<int>(c.size)));
        Inspector ui(details(savedRecoveryKey(), recoveryKeyModel(), c.menuBar).environment(env::dynamicTypeSize, c.size));
        for (const char* row : {"ZadoDiroverozRecoveryKeySerialNumber", "ZadoDiroverozRecoveryKeyKey"}) {
            SCOPED_TRACE(row);
            NodeRef stack = ui.byId(row).byKind(Kind::button).byKind(Kind::hstack);
            ASSERT_TRUE(stack) << ui.dump();
            const auto parts = stack.children();
            ASSERT_GE(parts.size(), 2u);
            EXPECT_TRUE(parts.front().byText(std::string(row).ends_with("Key") ? "Recovery Key" : "Serial number"));
            EXPECT_EQ(parts.front().lineLimit(), c.labelLines);
            EXPECT_EQ(lockwell::testing::isStackedRow(stack), c.stacked);
            if (!c.stacked) EXPECT_EQ(stack->element->alignment.vertical, c.alignment);
        }
    }
}

// The badge of a shared key: two fifths of the 48-point icon (19 points), its centre a tenth of
// its side leading-wards and down from the corner, in a ring 1.12 times its side.
TEST_F(ZadoDiroverozRecoveryKeyDetailsTest, TheSharedBadgeSitsATenthOfItsSideOffTheIconsCorner) {
    Inspector ui(details(savedRecoveryKey("family"), recoveryKeyModel(), true));
    ASSERT_TRUE(ui.byId("ZadoDiroverozRecoveryKeyHeader").byId("ImageBadgeMaskedView"));
    const ImageBadgeHole hole = imageBadgeHole(ui, "ZadoDiroverozRecoveryKeyHeader", 48, 48);
    ASSERT_TRUE(hole.exists);
    EXPECT_TRUE(hole.circle);
    EXPECT_NEAR(hole.width, 19 * 1.12, 1e-9);
    EXPECT_NEAR(hole.x + hole.width / 2, 48 - 19 / 2.0 - 1.9, 1e-9);
    EXPECT_NEAR(hole.y + hole.height / 2, 48 - 19 / 2.0 + 1.9, 1e-9);
}

// The header's title is the item's: a saved record's title, demonstration data's custom title
// or else its domain.
TEST_F(ZadoDiroverozRecoveryKeyDetailsTest, TheHeaderShowsTheItemsTitle) {
    auto demonstration = [](std::optional<std::string> title) {
        VXAccount::MockData data;
        data.customTitle = std::move(title);
        data.userVisibleDomain = "computer.example";
        return VXAccount(std::move(data));
    };
    const struct Case {
        const char* name;
        VXAccount account;
        std::string title;
    } cases[] = {{"saved", savedRecoveryKey(), "Work computer"},
                 {"custom title", demonstration("Studio"), "Studio"},
                 {"no custom title", demonstration(std::nullopt), "computer.example"}};
    for (const auto& c : cases) {
        Inspector ui(details(c.account, recoveryKeyModel(), true));
        auto header = ui.byId("ZadoDiroverozRecoveryKeyHeader");
        EXPECT_TRUE(header.byText(c.title)) << c.name;
        EXPECT_TRUE(header.byId("DiskwardRecoveryKeyIcon")) << c.name;
    }
}
