// Which details an account window shows: a sign-in service account alone has its own page;
// every other account is edited in the combined details.
#include <gtest/gtest.h>

#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsModel.h"
#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsView.h"
#include "Lockwell/AccountDetailsWindows/VXAppDetailsWindowView.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"

namespace {

// Builds an account in memory without a store. Two calls with the same arguments give separate
// records with the same identifier and contents, which the view test below uses as its equal
// account.
VXAccount record(bool password, bool signInService, const std::string& user = "ada") {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = "unique-" + user;
    fields.user = user;
    if (password) fields.password = "correct horse";
    if (signInService) fields.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user"}, "Service"};
    fields.protectionSpaces = {outside::marrowin::ProtectionSpace{"site.example", 443, "https", ""}};
    return VXAccount(KRTSavedAccount::make(std::move(fields)));
}

TEST(AppAccountDetailsModel, OnlyASignInServiceAccountAloneGetsItsOwnPage) {
    struct Case {
        const char* name;
        VXAccount account;
        bool ownPage;
    };
    // The two flags cover a service sign-in alone, both together and a password alone; the
    // demonstration account has no saved record behind it. A password next to the service sign-in
    // is enough to lose the separate page.
    const Case cases[] = {
        {"a sign-in service account", record(false, true), true},
        {"a sign-in service account with a password", record(true, true), false},
        {"a password", record(true, false), false},
        {"demonstration data", VXAccount(VXAccount::MockData{}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = VXAppAccountDetailsModel::make(c.account);
        const auto state = model->state.get();
        // Both alternatives are checked, so a state holding neither or both fails as well as one
        // holding the wrong page.
        EXPECT_EQ(state.signInWithZantic() != nullptr, c.ownPage);
        EXPECT_EQ(state.combined() != nullptr, !c.ownPage);
        EXPECT_EQ(model->account().id(), c.account.id());
    }
}

TEST(AppAccountDetailsView, AnotherAccountStartsTheContentAfreshAndAnEqualOneKeepsIt) {
    outside::dispatch::TestScheduler scheduler;
    const VXAccount ada = record(false, true), bob = record(false, true, "bob");
    auto model = VXAppAccountDetailsModel::make(ada);
    outside::ui::Inspector ui{VXAppAccountDetailsView{model}};
    const auto shown = ui.byId("SignInWithZanticAccountDetailsView");
    ASSERT_TRUE(shown);

    // This is a newly built record and not a copy of ada, so the content can survive only if
    // accounts are compared by value and not by the identity of their records.
    model->state.set(VXAppAccountDetailsModel::State{record(false, true)});
    ui.update();
    EXPECT_TRUE(shown.exists()) << "an equal account keeps the content and its state";

    // Only the user differs, and with it the identifier; the page stays of the same kind, so the
    // old node goes because of the account and not because another view took its place.
    model->state.set(VXAppAccountDetailsModel::State{bob});
    ui.update();
    EXPECT_FALSE(shown.exists()) << "another account's content is new";
    // Looked up again, because the earlier reference stays tied to the content that went away.
    EXPECT_TRUE(ui.byId("SignInWithZanticAccountDetailsView"));
}

}  // namespace

TEST(AppDetailsWindowView, AnItemWindowIsNeverSmallerThan360By322WhateverItShows) {
    outside::dispatch::TestScheduler scheduler;
    for (const std::string& value : {std::string(), std::string("not an item")}) {
        outside::ui::Inspector ui{VXAppItemDetailsWindowContent{value}};
        // The outermost frame of the window's content.
        std::optional<outside::ui::Frame> frame;
        // Follows the first child down from the root and stops at the first node with a frame. At
        // a leaf the empty reference ends the loop, and the assertion below then fails instead of
        // reading a missing frame.
        for (auto node = ui.root(); node.exists() && !frame; node = node.children().empty() ? outside::ui::NodeRef() : node.children().front())
            frame = node.shared()->frame();
        ASSERT_TRUE(frame) << value;
        EXPECT_EQ(frame->minWidth, 360) << value;
        EXPECT_EQ(frame->minHeight, 322) << value;
    }
}
