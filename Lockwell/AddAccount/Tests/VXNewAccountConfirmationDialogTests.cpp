// The question before a new account is saved: each case's title and buttons, the confirming
// button on Return and the other on Escape, each answering with the case and closing the dialog.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Lockwell/AddAccount/VXNewAccountConfirmationDialogViewModifier.h"
#include "Outside/UI/Inspector.h"

namespace {

using namespace outside::ui;
using NewAccountDialog = VXNewAccountConfirmationDialogViewModifier;
using NewAccountConfiguration = NewAccountDialog::Configuration;

KRTSavedAccountPtr accountToUpdate(const std::string& user) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "unique-" + user;
    f.user = user;
    f.password = "pw";
    outside::marrowin::ProtectionSpace space;
    space.host = "www.login.bank.example";
    f.protectionSpaces = {space};
    return KRTSavedAccount::make(std::move(f));
}

// Returns the first button whose text is exactly the title, or an empty reference when there is
// none, which the callers' ASSERT_TRUE turns into a failure.
NodeRef dialogButton(Inspector& ui, const std::string& title) {
    for (auto& b : ui.root().allByKind(Kind::button))
        if (b.text() == title) return b;
    return {};
}

TEST(NewAccountConfirmationDialog, EachCaseAsksItsQuestionAndReturnOrEscapeAnswersIt) {
    struct Case {
        const char* name;
        NewAccountDialog::ConfirmationCase confirmationCase;
        std::string title, confirm, other;
    };
    // With an empty user name, the conflict question leaves out the whole "for" part and does not
    // show empty quotation marks.
    const Case cases[] = {
        {"missing website", NewAccountConfiguration::MissingWebsite{}, "Are you sure you want to save this password without a website?", "Save Anyway",
         "Add Website"},
        {"missing user name", NewAccountConfiguration::MissingUserName{}, "Are you sure you want to save this password without a user name?",
         "Save Anyway", "Add User Name"},
        {"conflict", NewAccountConfiguration::ConflictingAccount{accountToUpdate("ann")},
         "You already have a password saved for “ann” on “login.bank.example”. Do you want to update it?", "Update", "Cancel"},
        {"conflict without a user name", NewAccountConfiguration::ConflictingAccount{accountToUpdate("")},
         "You already have a password saved on “login.bank.example”. Do you want to update it?", "Update", "Cancel"},
    };
    for (const auto& c : cases) {
        // Each case is built afresh for both answers, because the first answer closes the dialog.
        // Four cases with two answers make eight runs.
        for (const bool confirming : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (confirming ? ", confirmed" : ", declined"));
            // Held by a shared pointer so that the getter, the setter and the checks below all see
            // the same value. A filled optional is what shows the dialog, and closing it has to
            // write back an empty one.
            auto shown = std::make_shared<std::optional<NewAccountConfiguration>>(NewAccountConfiguration{c.confirmationCase, "Bank", "", "ann"});
            Binding<std::optional<NewAccountConfiguration>> configuration([shown] { return *shown; }, [shown](std::optional<NewAccountConfiguration> v) { *shown = v; });
            // The flag records which callback ran: true for the confirming one, false for the
            // other. With the size check below, this catches a wrong callback, a missing one and a
            // double call.
            std::vector<std::pair<bool, NewAccountDialog::ConfirmationCase>> answers;
            Inspector ui{NewAccountDialog{configuration, [&](const NewAccountDialog::ConfirmationCase& answered) { answers.emplace_back(true, answered); },
                                          [&](const NewAccountDialog::ConfirmationCase& answered) { answers.emplace_back(false, answered); }}
                             .apply(Text("form"))};
            const auto dialog = ui.confirmationDialog();
            ASSERT_TRUE(dialog);
            EXPECT_EQ(ui.alertTitle(), c.title);
            EXPECT_EQ(dialog.style("titleVisibility"), AnyTag(std::string("visible")));
            const auto confirm = dialogButton(ui, c.confirm), other = dialogButton(ui, c.other);
            ASSERT_TRUE(confirm) << c.confirm;
            ASSERT_TRUE(other) << c.other;
            EXPECT_EQ(confirm->control()->role, ButtonRole::confirm);
            EXPECT_EQ(other->control()->role, ButtonRole::cancel);

            // The answer comes through the keyboard shortcut and not by pressing the button found
            // above, so the binding of Return and Escape is tested too.
            ASSERT_TRUE(ui.shortcut(confirming ? KeyboardShortcut::defaultAction() : KeyboardShortcut::cancelAction()));
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0].first, confirming);
            // The callback has to be handed the case the dialog was opened with, including the
            // very record in a conflict.
            EXPECT_EQ(answers[0].second, c.confirmationCase);
            EXPECT_FALSE(*shown) << "either button closes the dialog";
        }
    }
}

// The entries are chosen to differ in as little as possible: the case alone, the record alone (two
// accounts with the same fields), or the last text alone ("ann" and "bob").
TEST(NewAccountConfirmationDialog, ConfigurationsHashAlikeExactlyWhenEqual) {
    const auto ann = accountToUpdate("ann");
    const NewAccountConfiguration configurations[] = {
        {NewAccountConfiguration::MissingWebsite{}, "Bank", "", "ann"},
        {NewAccountConfiguration::MissingUserName{}, "Bank", "", "ann"},
        {NewAccountConfiguration::ConflictingAccount{ann}, "Bank", "", "ann"},
        {NewAccountConfiguration::ConflictingAccount{accountToUpdate("ann")}, "Bank", "", "ann"},
        {NewAccountConfiguration::MissingWebsite{}, "Bank", "", "bob"},
    };
    std::unordered_set<std::size_t> hashes;
    for (const auto& c : configurations) {
        hashes.insert(c.hash());
        EXPECT_EQ(c.hash(), NewAccountConfiguration(c).hash());
    }
    // Five entries must give five hashes. Equal hashes for unequal values would be allowed in
    // general, so this asks for more than correctness needs and a weaker hash would fail here.
    EXPECT_EQ(hashes.size(), std::size(configurations)) << "another record is another conflict";
    // Built separately but around the same record, so it has to equal the third entry. The extra
    // parentheses keep the macro from splitting its argument at the commas inside the braces.
    EXPECT_EQ((NewAccountConfiguration{NewAccountConfiguration::ConflictingAccount{ann}, "Bank", "", "ann"}), configurations[2]);
}

}  // namespace
