// The sheet in which the user edits the websites and apps on which AutoFill offers one
// account's password. It works on two lists its presenter owns: every add, removal and edit
// changes the working list; Done normalises the working list (duplicates and texts that are
// no site dropped, added sites in their user-visible form) and copies it into the committed
// list one main-queue turn after the sheet starts to close. Closing it any other way leaves
// the committed list as it was.
//
//   VXEditAccountWebsitesView(account, committedBinding, workingBinding)
//
// Queue contract: main queue only.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "Lockwell/AddAccount/VXEditableCredentialAutoFillSource.h"
#include "Lockwell/Model/VXAccount.h"
#include "Outside/UI/UI.h"

class VXEditAccountWebsitesView {
public:
    using Sources = std::vector<VXEditableCredentialAutoFillSource>;
    using IDs = std::set<outside::UUID>;

    VXEditAccountWebsitesView(VXAccount account, outside::ui::Binding<Sources> credentialAutoFillSources,
                              outside::ui::Binding<Sources> uncommittedCredentialAutoFillSources);

    outside::ui::Element body(outside::ui::Context& cx) const;

    // Whether removing `ids` from `working` is allowed: never the passkey's site, never the
    // account's last saved website.
    static bool canRemove(const IDs& ids, const Sources& working);
    // The working list as Done commits it.
    static Sources normalized(const Sources& working);

private:
    VXAccount account_;
    outside::ui::Binding<Sources> committed_;
    outside::ui::Binding<Sources> working_;
};
