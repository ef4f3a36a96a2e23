/*
 * Shows a note about automatic saving while a password is being changed, until it has been closed
 * once. The text is worked out at construction and kept in a configuration provider, which the
 * panel reads when the view is loaded. Any panel action leads to `close`, which stores a flag and
 * tells the delegate; `shouldShowView` reads that flag, and `contentSize` follows its answer.
 */
#include "Lockwell/BrowserPanels/VXLumoraAutoFillEditingStrongPasswordInformationViewController.h"

#include "Outside/Base/Defaults.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

using namespace outside::ui;
using EditingNoteController = VXLumoraAutoFillEditingStrongPasswordInformationViewController;

bool EditingNoteController::shouldShowView() {
    if (!KRTFeatureAvailability::isTallykeepAppInstalled()) return false;
    return !lumora_boolForKey(*vx_defaults(), hasShownDefaultsKey, false);
}

// A title that isn't empty wins over the address: title "Shop" gives a sentence naming “Shop”
// whatever the host is. Without a title the name comes from the host, and without a host there is
// no name.
std::string EditingNoteController::bodyText(const std::string& title, const outside::URL& url) {
    std::optional<std::string> name;
    if (!title.empty()) name = title;
    else if (url.host()) name = lumora_highLevelDomainForPasswordManager(*url.host());
    // The derived domain may be missing or empty; both lead to the general sentence, so the text
    // never shows empty quotation marks.
    if (name && !name->empty()) {
        const outside::Value argument(*name);
        auto filled = outside::formatLocalized(KRTLookUpLocalizedString("Changes you make to your “%@” password are saved automatically"),
                                               std::span<const outside::Value>(&argument, 1));
        // A failed format, for instance from a translation whose placeholder doesn't fit, falls
        // through to the general sentence.
        if (filled.ok()) return std::move(filled).value();
    }
    return KRTLookUpLocalizedString("Changes you make to your password for this website are saved automatically");
}

EditingNoteController::ConfigurationProvider::ConfigurationProvider(const std::string& title, const outside::URL& url) {
    VXLumoraAutoFillStrongPasswordViewConfiguration made;
    made.titleString = KRTLookUpLocalizedString("Changing Your Password");
    made.bodyString = bodyText(title, url);
    made.credentialProviderPickerMode = VXCredentialProviderPickerView::Mode::saveInProvider;
    made.placement = VXLumoraAutoFillStrongPasswordViewConfiguration::Placement::completionList;
    made.showsCloseButton = true;
    configuration.set(std::move(made));
    headerIcon.set(HZTarnIcon::symbol("pencil"));
}

// The provider is built from the members, not the parameters, which have been moved from by then.
// This relies on `websiteTitle` and `formURL` being declared before `configurationProvider_`.
EditingNoteController::VXLumoraAutoFillEditingStrongPasswordInformationViewController(std::string title, outside::URL url)
    : websiteTitle(std::move(title)), formURL(std::move(url)), configurationProvider_(std::make_shared<ConfigurationProvider>(websiteTitle, formURL)) {}

outside::ui::LayoutSize EditingNoteController::contentSize() {
    // Asked first, so a note that may not show is never measured. After `close` the size is
    // therefore zero.
    if (!shouldShowView()) return {};
    // The hosting view's intrinsic size; a process with no renderer to measure it draws no
    // note either, so it is zero there.
    const auto size = view()->intrinsicContentSize();
    return size.value_or(outside::ui::LayoutSize{});
}

void EditingNoteController::close() {
    // Stored before the delegate is told, so a delegate that asks `shouldShowView` during the call
    // already gets false.
    vx_defaults()->setBool(true, hasShownDefaultsKey);
    if (auto told = delegate.lock()) told->editingStrongPasswordInformationViewShouldClose(*this);
}

void EditingNoteController::loadView() {
    auto view = std::make_shared<VXPanelView>();
    // The view keeps the action block and the controller keeps the view, so a strong handle here
    // would keep both alive forever. The handle is empty if no `shared_ptr` owns the controller,
    // and actions then do nothing.
    std::weak_ptr<VXPanelViewController> weak = weak_from_this();
    view->rootContent = Element(VXLumoraAutoFillStrongPasswordView{[weak](VXLumoraAutoFillStrongPasswordViewAction) {
                                                                       if (auto self = weak.lock()) static_cast<EditingNoteController&>(*self).close();
                                                                   },
                                                                   configurationProvider_,
                                                                   Binding<HZCredentialProvider>::constant(HZCredentialProvider::tallykeepApp())});
    setView(std::move(view));
}
