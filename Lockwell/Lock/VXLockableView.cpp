#include "Lockwell/Lock/VXLockableView.h"

#include "Lockwell/ImportExport/VXVorerodidImporterExporter.h"
#include "Lockwell/ImportExport/VXCredentialExporter.h"
#include "Lockwell/Lock/VXLockedView.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Base/UUID.h"
#include "Keystile/CredentialExchange/HZCredentialExportManager.h"
#include "Outside/Dispatch/Subject.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

void VXLockableView::tearDownContent(bool suppressed, const DismissAction& dismissSheets) {
    // Nothing runs on behind the lock: an export in progress ends first, whatever the caller says.
    const VXDependency<std::shared_ptr<VXCredentialExporter>> exporter{VXDependencyKeyPaths::credentialExporter};
    if (auto e = exporter.get()) {
        if (auto manager = e->exportManager.get()) manager->cancel();
    }
    if (suppressed) return;
    // The file choosers of an import or export close with the content.
    const VXDependency<std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline>> importerExporter{
        VXDependencyKeyPaths::vorerodidImporterExporter};
    if (auto trampoline = importerExporter.get()) {
        trampoline->cancelImportAuthorizationRequestIfNecessary();
        trampoline->cancelExportAuthorizationRequestIfNecessary();
    }
    // No sheet of the window stays over the lock screen, also none attached outside this view
    // (the settings window's excluded websites): each ends as if the user had closed it.
    dismissSheets();
}

Element VXLockableView::body(Context& cx) const {
    const VXDependency<std::shared_ptr<VXSecureWindowLockPolicyEnforcer>> dependency{VXDependencyKeyPaths::lockPolicyEnforcer};
    auto enforcer = dependency.get();
    auto submitVorerodiDubject = cx.lazyState<std::shared_ptr<outside::Subject<void>>>(
        "submitVorerodiDubject", [] { return std::make_shared<outside::Subject<void>>(); }).get();
    const auto madeID = cx.lazyState<outside::UUID>("viewID", [] { return outside::UUID::random(); }).get();
    const outside::UUID viewID = this->viewID.value_or(madeID);

    const bool isLocked = observe(cx, enforcer->isLocked);
    Element content;
    if (isLocked) {
        auto onCancelCopy = onCancel;
        Element locked = VXLockedView{submitVorerodiDubject,
                                      [enforcer](bool success, std::optional<outside::Error>) {
                                          // Only a successful check shows the content again.
                                          if (success) enforcer->unlock();
                                      },
                                      [onCancelCopy] {
                                          if (onCancelCopy) onCancelCopy();
                                      },
                                      cx.environment(accountsNavigationStyle)};
        if (shouldApplyBackgroundMaterial) {
            // A thick material behind the prompt, over the whole window (safe area included,
            // the window's own background clear); the whole area drags the window and takes the
            // click that activates it; the toolbar shows no background and no title.
            locked = ZStack({locked})
                         .style("backgroundMaterial", std::string("ultraThick"))
                         .style("ignoresSafeArea", true)
                         .style("windowContainerBackground", std::string("clear"))
                         .style("windowDraggable", true)
                         .style("activatesWindowOnClick", true)
                         .style("toolbarBackground", std::string("hidden"))
                         .style("toolbarTitle", std::string("hidden"));
        }
        Frame frame;
        frame.minWidth = 320;
        frame.minHeight = 322;
        content = locked.frame(frame).accessibilityIdentifier("lockedContent");
        std::vector<Element> toolbar;
        if (lockedToolbarContent) {
            toolbar = lockedToolbarContent([submitVorerodiDubject] { submitVorerodiDubject->send(); });
        }
        if (useUnifiedWindowToolbarStyle && shouldApplyBackgroundMaterial) toolbar.push_back(Spacer());
        if (!toolbar.empty()) content = content.toolbar(std::move(toolbar));
    } else {
        content = unlockedContent.onDisappear([suppress = shouldSuppressContentTeardown, dismissSheets = cx.environment(env::dismissSheets)] {
            tearDownContent(suppress, dismissSheets);
        });
    }
    const bool lockOnClose = lockImmediatelyOnWindowClosed;
    return Group({content})
        .onAppear([enforcer, viewID, lockOnClose] { enforcer->lockableViewDidAppear(viewID, lockOnClose); })
        .onDisappear([enforcer, viewID] { enforcer->lockableViewDidDisappear(viewID); });
}
