#include <gtest/gtest.h>

#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

using TitleKind = VXAccountRow::TitleLayout::Kind;
using SubtitleKind = VXAccountRow::SubtitleLayout::Kind;

VXAccount mock(std::optional<std::string> user, std::optional<std::string> title, std::string domain = "mail.example") {
    VXAccount::MockData data;
    data.user = std::move(user);
    data.customTitle = std::move(title);
    data.userVisibleDomain = domain;
    data.highLevelDomain = domain;
    data.sites = {domain};
    return VXAccount(std::move(data));
}

VXAccount saved(std::function<void(KRTSavedAccount::Fields&)> edit) {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = "unique";
    fields.persistentIdentifier = "persistent";
    fields.user = "alice";
    fields.password = "correct horse";
    fields.customTitle = "Mailbox";
    edit(fields);
    return VXAccount(KRTSavedAccount::make(std::move(fields)));
}

TEST(AccountRowTextTest, TitlesFollowTheLayoutAndTheKindOfAccount) {
    const auto siwz = saved([](auto& f) {
        f.password.reset();
        f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user"}, ""};
    });
    struct Case {
        const char* name;
        VXAccount account;
        VXAccountRow::TitleLayout layout;
        std::string text;
        std::optional<int> matchingType;
    };
    const Case cases[] = {
        {"custom is verbatim and never highlighted", mock("alice", "Mailbox"), VXAccountRow::TitleLayout::customText("Pinned"), "Pinned", std::nullopt},
        {"title", mock("alice", "Mailbox"), VXAccountRow::TitleLayout::of(TitleKind::title), "Mailbox", 3},
        {"title without custom title is the domain", mock("alice", std::nullopt), VXAccountRow::TitleLayout::of(TitleKind::title), "mail.example", 3},
        {"domain", mock("alice", "Mailbox"), VXAccountRow::TitleLayout::of(TitleKind::domain), "mail.example", 1},
        {"title and user name", mock("alice", "Mailbox"), VXAccountRow::TitleLayout::of(TitleKind::titleAndUsername), "Mailbox (alice)", 1},
        {"title and empty user name", mock("", "Mailbox"), VXAccountRow::TitleLayout::of(TitleKind::titleAndUsername), "Mailbox", 1},
        {"title and missing user name", mock(std::nullopt, "Mailbox"), VXAccountRow::TitleLayout::of(TitleKind::titleAndUsername), "Mailbox", 1},
        {"domain and user name", mock("alice", "Mailbox"), VXAccountRow::TitleLayout::of(TitleKind::domainAndUsername), "mail.example (alice)", 1},
        {"user name missing", mock(std::nullopt, "Mailbox"), VXAccountRow::TitleLayout::of(TitleKind::username), "no user name", 1},
        {"user name empty", mock("", "Mailbox"), VXAccountRow::TitleLayout::of(TitleKind::username), "no user name", 1},
        {"never-save marker", saved([](auto& f) { f.userIsNeverSaveMarker = true; }), VXAccountRow::TitleLayout::of(TitleKind::username),
         "never saved", 1},
        {"sign-in account title", siwz, VXAccountRow::TitleLayout::of(TitleKind::title), "Mailbox", 4},
        {"sign-in account without service name", siwz, VXAccountRow::TitleLayout::of(TitleKind::domain), "", 4},
    };
    for (const auto& c : cases) {
        const auto title = VXAccountRow::titleText(c.account, c.layout);
        EXPECT_EQ(title.text, c.text) << c.name;
        EXPECT_EQ(title.matchingType, c.matchingType) << c.name;
    }
}

TEST(AccountRowTextTest, SubtitlesFollowTheLayoutAndARecoveryKeyAlwaysSaysWhatItIs) {
    struct Case {
        const char* name;
        VXAccount account;
        VXAccountRow::SubtitleLayout layout;
        std::string text;
    };
    const Case cases[] = {
        {"user name", mock("alice", "Mailbox"), VXAccountRow::SubtitleLayout::of(SubtitleKind::username), "alice"},
        {"no user name", mock(std::nullopt, "Mailbox"), VXAccountRow::SubtitleLayout::of(SubtitleKind::username), "no user name"},
        {"domain", mock("alice", "Mailbox"), VXAccountRow::SubtitleLayout::of(SubtitleKind::domain), "mail.example"},
        {"custom", mock("alice", "Mailbox"), VXAccountRow::SubtitleLayout::customText("Shared by Bob", "person"), "Shared by Bob"},
        {"custom title and domain", mock("alice", "Mailbox"), VXAccountRow::SubtitleLayout::of(SubtitleKind::customTitleAndDomain),
         "Mailbox — mail.example"},
        {"custom title equal to the domain shows it once", mock("alice", "mail.example"),
         VXAccountRow::SubtitleLayout::of(SubtitleKind::customTitleAndDomain), "mail.example"},
        {"a case difference is a different title", mock("alice", "Mail.example"),
         VXAccountRow::SubtitleLayout::of(SubtitleKind::customTitleAndDomain), "Mail.example — mail.example"},
        {"recovery key, custom layout", saved([](auto& f) { f.isDiskwardRecoveryKey = true; }),
         VXAccountRow::SubtitleLayout::customText("ignored"), "Diskward Recovery Key"},
    };
    for (const auto& c : cases) EXPECT_EQ(VXAccountRow::subtitleText(c.account, c.layout, true), c.text) << c.name;
}

TEST(AccountRowViewTest, TheRowShowsBothLinesAndWrapsOnlyAtAccessibilitySizes) {
    const auto account = mock("alice", "Mailbox");
    for (auto size : {DynamicTypeSize::large, DynamicTypeSize::accessibility2}) {
        const bool accessibility = isAccessibilitySize(size);
        Inspector ui(VXAccountRow{account, VXAccountRow::TitleLayout::of(TitleKind::title), VXAccountRow::SubtitleLayout::of(SubtitleKind::username),
                                  Color::secondary(), ""},
                     EnvironmentValues().with(env::dynamicTypeSize, size));
        EXPECT_EQ(ui.byText("Mailbox").lineLimit(), accessibility ? std::nullopt : std::optional<int>(1));
        EXPECT_EQ(ui.byText("alice").lineLimit(), accessibility ? std::nullopt : std::optional<int>(1));
        EXPECT_EQ(ui.byText("alice").identifier(), "AccountItem");
    }
    Inspector custom(VXAccountRow{account, VXAccountRow::TitleLayout::customText("Pinned"),
                                  VXAccountRow::SubtitleLayout::of(SubtitleKind::domain), Color::secondary(), ""});
    EXPECT_NE(custom.byText("Pinned").identifier(), "AccountItem") << "a custom title carries no search identifier";
    EXPECT_EQ(custom.byText("mail.example").lineLimit(), std::nullopt) << "a domain subtitle may wrap";
}

}  // namespace
