// The row of the details that shows where an account is used: its websites and apps in one
// line, with a menu (and the same context menu) to open a website, copy it, or start editing
// the websites. While editing, a tap opens the websites editor at once.
//
// A view value; evaluate it on the main queue.
#pragma once

#include <memory>
#include <string>

#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Outside/UI/UI.h"

struct VXWebsitesFieldRow {
    bool isEditable = false;
    std::shared_ptr<VXCombinedAccountDetailsModel> model;
    // How a website is opened: the details hand theirs; none, the environment's.
    outside::ui::OpenURLAction openURL;

    // "No Website", the one source's name, or "<first> and <n> more".
    static std::string summary(const VXCombinedAccountDetailsModel::Sources& sources);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
