/*
 * Checks which URL openContactCard hands to the desktop. Each test installs a RecordingWorkspace
 * as the shared workspace, makes the call, takes the workspace out again and compares the recorded
 * URLs with the expected list, where an empty list means that nothing was opened.
 */
#include <gtest/gtest.h>

#include "Lockwell/ImportExport/VXOpenContactCard.h"
#include "Outside/Desktop/Workspace.h"

namespace {

class RecordingWorkspace : public outside::desktop::Workspace {
public:
    void openURL(std::string_view url) override { opened.emplace_back(url); }
    std::vector<std::string> opened;
};

TEST(VXOpenContactCard, OpensTheCardInTheContactsApplicationOnlyWhenTheIdentifierFormsAURL) {
    struct Case {
        const char* identifier;
        bool edit;
        std::vector<std::string> opened;
    } cases[] = {
        {"C0FFEE-12", false, {"addressbook://C0FFEE-12"}},
        {"C0FFEE-12", true, {"addressbook://C0FFEE-12?edit"}},
        {"not a host/at all", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        auto workspace = std::make_shared<RecordingWorkspace>();
        outside::desktop::Workspace::setShared(workspace);
        openContactCard(c.identifier, c.edit);
        // Removed before the check so that no later test reaches this workspace; the local
        // shared_ptr keeps the object, and its list, readable.
        outside::desktop::Workspace::setShared(nullptr);
        EXPECT_EQ(workspace->opened, c.opened);
    }
}

TEST(VXOpenContactCard, TheCardAloneOpensWithoutTheEditQuery) {
    auto workspace = std::make_shared<RecordingWorkspace>();
    outside::desktop::Workspace::setShared(workspace);
    openContactCard(std::string("C0FFEE-12"));
    outside::desktop::Workspace::setShared(nullptr);
    EXPECT_EQ(workspace->opened, std::vector<std::string>{"addressbook://C0FFEE-12"});
}

}  // namespace
