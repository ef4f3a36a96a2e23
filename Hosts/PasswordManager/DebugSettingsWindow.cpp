/*
 * Builds the debug settings form and ties its sheet to a flag on the shared manager, so the pane
 * that raises the flag and the sheet that follows it meet only in that one observable.
 */
#include "Hosts/PasswordManager/DebugSettingsWindow.h"

#include "Lockwell/Diagnostics/VXDebugSettingsControls.h"
#include "Lockwell/Diagnostics/VXDomainDebuggerView.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/UI/Observe.h"

namespace outside::passwordmanager {

bool offersDebugSettingsWindow() { return KRTFeatureAvailability::isInternalInstall(); }

ui::Element DebugSettingsWindowContent::body(ui::Context& cx) const {
    auto manager = cx.lazyState<std::shared_ptr<VXDebugSettingsManager>>("debugSettingsManager", [] {
                         return VXDependency<std::shared_ptr<VXDebugSettingsManager>>(VXDependencyKeyPaths::debugSettingsManager).get();
                     }).get();
    ui::Element form = ui::Form({ui::Element(VXDebugSettingsControls{})});
    // With no manager there is no flag to bind a sheet to, so the form is shown alone.
    if (!manager) return form;
    observe(cx, manager->isShowingDomainDebuggerSheet);
    // Both lambdas hold the manager by shared pointer, so the flag stays valid as long as the
    // binding is kept.
    ui::Binding<bool> showingDomainDebugger([manager] { return manager->isShowingDomainDebuggerSheet.get(); },
                                            [manager](bool on) { manager->isShowingDomainDebuggerSheet.set(on); });
    return std::move(form).sheet(showingDomainDebugger, [] { return ui::Element(VXDomainDebuggerView{}); });
}

}  // namespace outside::passwordmanager
