#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeDismissalConfirmationDialog.h"

#include <utility>

#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/DismissalConfirmation.h"
#include "Outside/UI/Observe.h"

namespace {

// Kept inside this file: the unity batch must not see the view layer's names unqualified.
namespace dismissalparts {
using namespace outside::ui;

// Follows the manager's running state, so that the condition is current when a dismissal is asked for.
struct DismissalGuardedContent {
    Element content;
    VXAutomaticPasswordChangeDismissalConfirmationDialog dialog;

    Element body(Context&) const {
        const auto manager = dialog.automaticPasswordChangeManager.get();
        const bool isRunning = manager && manager->isRunning();
        auto resolve = dialog.automaticPasswordChangeManager;
        DismissalConfirmation confirmation;
        confirmation.title = VXLocalizedString("A password change is in progress.");
        confirmation.shouldPresent = isRunning;
        confirmation.message = VXLocalizedString("Are you sure you want to quit? Password changes in progress will not be completed.");
        confirmation.actions.push_back({VXLocalizedString("Don’t Quit", "Don’t Quit (Automatic Password Change)"), ButtonRole::cancel, {},
                                        KeyboardShortcut::defaultAction(), "DontQuitAutomaticPasswordChangeButton"});
        confirmation.actions.push_back({VXLocalizedString("Quit", "Quit (Automatic Password Change)"), ButtonRole::destructive,
                                        [resolve] {
                                            // The quit goes on at once; the stop finishes in its own time.
                                            outside::dispatch::Queue::main()->async([resolve] {
                                                if (auto m = resolve.get()) m->stop(/*force=*/true, [] {});
                                            });
                                        },
                                        std::nullopt, "QuitDuringAutomaticPasswordChangeButton"});
        return dismissalConfirmationDialog(content, std::move(confirmation));
    }
};

}  // namespace dismissalparts
}  // namespace

outside::ui::Element VXAutomaticPasswordChangeDismissalConfirmationDialog::apply(outside::ui::Element content) const {
    return dismissalparts::DismissalGuardedContent{std::move(content), *this};
}

outside::ui::Element vxAutomaticPasswordChangeDismissalConfirmationDialog(outside::ui::Element content) {
    return VXAutomaticPasswordChangeDismissalConfirmationDialog{}.apply(std::move(content));
}
