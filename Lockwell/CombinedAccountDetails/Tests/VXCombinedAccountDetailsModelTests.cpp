#include <gtest/gtest.h>

#include <vector>

#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"

namespace {

using Answer = VXCombinedAccountDetailsModel::UncommittedChangesAnswer;
using Reason = VXCombinedAccountDetailsModel::UncommittedChangesAlertReason;

std::shared_ptr<VXCombinedAccountDetailsModel> editedModel() {
    KRTSavedAccount::Fields fields;
    fields.user = "alice";
    fields.password = "old";
    auto model = VXCombinedAccountDetailsModel::make(VXAccount(KRTSavedAccount::make(std::move(fields))));
    model->toggleEditing();
    model->editedPassword.set("new");
    return model;
}

TEST(VXCombinedAccountDetailsModelTest, UnsavedChangesNeedEditModeAndADifference) {
    auto model = editedModel();
    EXPECT_TRUE(model->hasUnsavedChanges());
    model->editedPassword.set("old");
    EXPECT_FALSE(model->hasUnsavedChanges());
    model->editedPassword.set("new");
    model->isEditing.set(false);
    EXPECT_FALSE(model->hasUnsavedChanges());
}

TEST(VXCombinedAccountDetailsModelTest, PromptAnswersReachTheHandlerOnce) {
    struct Case {
        Answer answer;
        bool confirmed;
        bool stillEditing;
    };
    for (const Case& c : {Case{Answer::discard, true, false}, Case{Answer::keepEditing, false, true}}) {
        auto model = editedModel();
        std::vector<bool> calls;
        model->presentUncommittedChangesAlert(Reason::defaultReason, [&](bool ok) { calls.push_back(ok); });
        EXPECT_EQ(model->uncommittedChangesAlertReason.get(), Reason::defaultReason);
        model->answerUncommittedChangesAlert(c.answer);
        model->answerUncommittedChangesAlert(c.answer);
        EXPECT_EQ(calls, std::vector<bool>{c.confirmed});
        EXPECT_EQ(model->isEditing.get(), c.stillEditing);
        EXPECT_FALSE(model->uncommittedChangesAlertReason.get());
    }
}

TEST(VXCombinedAccountDetailsModelTest, ANewerRequestTellsThePendingOneNo) {
    auto model = editedModel();
    std::vector<int> calls;
    model->presentUncommittedChangesAlert(Reason::defaultReason, [&](bool ok) { calls.push_back(ok ? 1 : -1); });
    model->presentUncommittedChangesAlert(Reason::automaticPasswordChange, [&](bool ok) { calls.push_back(ok ? 2 : -2); });
    model->answerUncommittedChangesAlert(Answer::discard);
    EXPECT_EQ(calls, (std::vector<int>{-1, 2}));
    EXPECT_EQ(model->editedPassword.get(), "old");
}

}  // namespace
