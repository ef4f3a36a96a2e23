/*
 * Runs one settings window, whose content is the view of front_, and passes links to that view's
 * inner controller. A flag in the browser's defaults governs the window: show() opens nothing
 * while it is set, and a change that leaves it set closes the window. Links take a separate path
 * that neither reads the flag nor opens the window. setWindows supplies the panels_ that both
 * opening and closing go through, so it has to come before show().
 */
#include "Hosts/Browser/BrowserPasswordSettings.h"

#include "Lockwell/SettingsAndOnboarding/VXLumoraSettingsBreadcrumbs.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace ui = outside::ui;

namespace lumora::browser {

std::shared_ptr<BrowserPasswordSettings> BrowserPasswordSettings::make() {
    auto settings = std::shared_ptr<BrowserPasswordSettings>(new BrowserPasswordSettings());
    std::weak_ptr<BrowserPasswordSettings> weak = settings;
    // Dismissing the pane closes its window, in a later turn (the window is the one pressed in).
    VXLumoraSettingsBreadcrumbs::carryOverEarlierDismissal(*lumora_browserDefaults());
    // The block captures only a weak pointer, because the settings object holds the subscription
    // and a strong capture could keep its own owner alive.
    settings->dismissal_ = lumora_browserDefaults()->addObserver(VXLumoraSettingsBreadcrumbs::hideTallykeepSettingsInLumoraKey,
                                                                 [weak](const std::string&, const std::optional<outside::Value>&) {
                                                                     outside::dispatch::Queue::main()->async([weak] {
                                                                         auto self = weak.lock();
                                                                         // The flag is read again when the queued turn runs:
                                                                         // if it was set and then cleared in between, the
                                                                         // window stays open.
                                                                         if (self && isDismissed()) self->panels_.close(kSceneID);
                                                                     });
                                                                 });
    return settings;
}

bool BrowserPasswordSettings::isDismissed() {
    const auto defaults = lumora_browserDefaults();
    VXLumoraSettingsBreadcrumbs::carryOverEarlierDismissal(*defaults);
    return defaults->boolForKey(VXLumoraSettingsBreadcrumbs::hideTallykeepSettingsInLumoraKey);
}

ui::Scene BrowserPasswordSettings::scene() {
    std::weak_ptr<BrowserPasswordSettings> weak = weak_from_this();
    return ui::Scene::WindowGroup(KRTLookUpLocalizedString("Vorerodid"), kSceneID, [weak] {
        auto self = weak.lock();
        return self ? self->front_->view()->content() : ui::Element();
    });
}

void BrowserPasswordSettings::setWindows(ui::AppHost* host, ui::qt::Application* windows) { panels_ = {host, windows}; }

bool BrowserPasswordSettings::show() {
    if (isDismissed()) return false;
    // The view gets the same 560 by 260 as the window opened next; change both together.
    front_->view()->setFrame({0, 0, 560, 260});
    panels_.open(kSceneID, 560, 260);
    return true;
}

bool BrowserPasswordSettings::openLink(const outside::URL& url, const outside::URL& pageURL) {
    // Without a view or an inner controller even a link of a handled kind returns false, so the
    // caller sees it as not taken.
    const auto& inner = front_->view() ? front_->breadcrumbsViewController() : nullptr;
    if (!inner) return false;
    if (url.scheme() == "otpauth" || url.scheme() == "otpauth-migration") {
        inner->openOTPAuthURL(url, pageURL);
        return true;
    }
    if (KRTPasswordManagerURL::urlIsPasswordManagerURL(url)) {
        // A link whose dictionary cannot be read is tested as an empty set of parameters, and is
        // still reported as handled whichever branch takes it.
        if (KRTPasswordManagerURL::isPasswordManagerGeneratedVorerodidResourceDictionary(
                KRTPasswordManagerURL::dictionaryWithPasswordManagerURL(url).value_or(KRTPasswordManagerURL::Parameters{})))
            inner->openGeneratedVorerodid();
        else
            inner->openPasswordManagerURL(url);
        return true;
    }
    return false;
}

}  // namespace lumora::browser
