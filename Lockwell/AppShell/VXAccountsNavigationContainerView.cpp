#include "Lockwell/AppShell/VXAccountsNavigationContainerView.h"

#include <functional>

#include "Lockwell/AppShell/VXAppRootView.h"
#include "Lockwell/Model/VXRunningProgram.h"
#include "Lockwell/SettingsAndOnboarding/VXLumoraSettingsBreadcrumbs.h"
#include "Lockwell/SettingsAndOnboarding/VXPasswordOptionsView.h"
#include "Lockwell/SharedComponents/VXUsePasswordManagerDialogIconViewModifier.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/Workspace.h"

using namespace outside::ui;

namespace {

// The container's content over the model it owns for its identity: made by `model` when the
// view is first shown, and kept while that identity lasts.
struct _VXAccountsNavigationContainerView {
    std::function<std::shared_ptr<VXAccountsNavigationContainerModel>()> model;

    Element body(Context& cx) const {
        auto model = cx.lazyState<std::shared_ptr<VXAccountsNavigationContainerModel>>("model", this->model).get();
        using State = VXAccountsNavigationContainerModel::State;
        struct Content {
            Element operator()(const State::App& app) const { return VXAppRootView{app.model}; }
            Element operator()(const State::PasswordOptions&) const { return VXPasswordOptionsView{}; }
            Element operator()(const State::LumoraBreadcrumbs&) const { return VXLumoraSettingsBreadcrumbs{}; }
        };
        const Element content = std::visit(Content{}, model->state().value);
        const OpenURLAction system = cx.environment(env::openURL);
        // Dialogs presented from the password manager's views show its icon, in any host.
        return VXUsePasswordManagerDialogIconViewModifier{}
            .apply(Group({content}))
            .environment(env::openURL, OpenURLAction{[system](const std::string& url) {
                             const auto application = outside::desktop::ApplicationRegistry::recordOfRunningProgram();
                             VXAccountsNavigationContainerView::openURL(
                                 url, application ? std::optional<std::string>(application->bundleIdentifier) : std::nullopt,
                                 application ? application->bundleURL : std::filesystem::path(), system);
                         }})
            .environment(accountsNavigationStyle, model->style());
    }
};

}  // namespace

bool VXAccountsNavigationContainerView::isLumoraFamilyApplication(std::string_view bundleIdentifier) {
    return vxIsLumoraFamilyApplication(bundleIdentifier);
}

void VXAccountsNavigationContainerView::openURL(const std::string& url, const std::optional<std::string>& runningBundleIdentifier,
                                                const std::filesystem::path& runningBundleURL, const OpenURLAction& system) {
    // A scheme is case-insensitive: "HTTPS://" is as much a web link as "https://".
    const auto colon = url.find(':');
    std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool isWebLink = scheme == "http" || scheme == "https";
    if (isWebLink && runningBundleIdentifier && isLumoraFamilyApplication(*runningBundleIdentifier) && !runningBundleURL.empty()) {
        // Inside the browser a web link stays in the browser, whichever is the default.
        outside::desktop::Workspace::shared()->openURLWithApplicationAtURL(url, runningBundleURL);
        return;
    }
    system(url);
}

Element VXAccountsNavigationContainerView::body(Context&) const {
    return Element(_VXAccountsNavigationContainerView{[style = style] { return std::make_shared<VXAccountsNavigationContainerModel>(style); }})
        .id(std::string(rawValue(style)));
}
