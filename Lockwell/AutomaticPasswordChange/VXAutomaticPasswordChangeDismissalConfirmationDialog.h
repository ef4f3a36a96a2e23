// The question before the password manager's window is dismissed (closed, or the app quit)
// while automatic password changes run: "Don’t Quit" (the default action) keeps the app, "Quit"
// lets it go and stops the session at once, forcefully. Nothing is asked while no session runs.
// The host applies it to its content; the manager is read from the dependency store at every
// evaluation and again when "Quit" is chosen, and its running state is followed.
//
// A modifier value; build and apply it on the main queue.
#pragma once

#include <memory>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/UI/UI.h"

struct VXAutomaticPasswordChangeDismissalConfirmationDialog {
    VXDependency<std::shared_ptr<VXAutomaticPasswordChangeManaging>> automaticPasswordChangeManager{
        VXDependencyKeyPaths::automaticPasswordChangeManager};

    outside::ui::Element apply(outside::ui::Element content) const;
};

outside::ui::Element vxAutomaticPasswordChangeDismissalConfirmationDialog(outside::ui::Element content);
