// What a web extension declares and where the host shows it: its options page, its toolbar
// action, developer tools and storage, the toolbar and the websites settings; and the
// manifest's requests as its state entry keeps them; a generated extension's prompt.
#include "Outside/Base/URL.h"
#include "Outside/Desktop/Extension.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionMatchPattern.h"
#include "Panemoor/Extensions/KRTWebExtensionToolbarItem.h"
#include "Panemoor/Extensions/KRTWebExtensionUtilities.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

using outside::Value;

namespace {

// Answers what an extension offers and where the host shows it, reading the parsed manifest and
// the engine's extension and context objects on each call, with nothing cached. The three toolbar
// button tests split on the manifest version and feed the decision whether a tab gets a toolbar
// item. State and prompt text are built as fresh values, so the caller has to store or send what
// it gets.
bool capabilityManifestHasDictionary(const Value::Dictionary& manifest, std::string_view key) {
    auto found = manifest.find(key);
    return found != manifest.end() && found->second.asDictionary();
}

}  // namespace

// No separator is put between the two parts and one leading slash is dropped, so "/options.html"
// and "options.html" give the same URL. That relies on baseURI() ending in a slash.
std::optional<std::string> KRTWebExtensionData::optionsPageURL() const {
    auto page = wevcoreExtension_ ? wevcoreExtension_->optionsPagePath() : std::nullopt;
    if (!page) return std::nullopt;
    return baseURI() + (page->starts_with("/") ? page->substr(1) : *page);
}

std::optional<std::string> KRTWebExtensionData::backgroundPageURL() {
    auto url = wevcoreContext()->backgroundContentURL();
    return url ? std::optional(url->absoluteString()) : std::nullopt;
}

void KRTWebExtensionData::loadBackgroundPageIfNecessaryWithCompletionHandler(std::function<void(std::optional<outside::Error>)> completion) {
    wevcoreContext()->loadBackgroundContent(completion);
}

bool KRTWebExtensionData::hasInjectedContentDataForURL(const std::string& url) {
    auto parsed = outside::URL::parse(url);
    return parsed && wevcoreContext()->hasInjectedContentForURL(*parsed);
}

// A version 2 manifest that declares "action" has none here, and from version 3 on
// "browser_action" and "page_action" are ignored. The value must be a dictionary; an empty one is
// enough.
bool KRTWebExtensionData::hasAction() const { return manifestVersion() >= 3 && capabilityManifestHasDictionary(manifestDictionary(), "action"); }

bool KRTWebExtensionData::hasBrowserAction() const {
    return manifestVersion() < 3 && capabilityManifestHasDictionary(manifestDictionary(), "browser_action");
}

// The browser action wins when a manifest declares both, so at most one of the three button tests
// is true.
bool KRTWebExtensionData::hasPageAction() const {
    return manifestVersion() < 3 && !hasBrowserAction() && capabilityManifestHasDictionary(manifestDictionary(), "page_action");
}

bool KRTWebExtensionData::hasDevTools() const {
    auto page = manifestDictionary().find("devtools_page");
    return page != manifestDictionary().end() && page->second.asString();
}

bool KRTWebExtensionData::hasStorage() { return hasPermission("storage") || hasPermission("unlimitedStorage"); }

// A declared button or a pending website request shows the item in every tab. Only without them
// does the answer depend on the tab, and without a toolbar item it is then false.
bool KRTWebExtensionData::shouldShowToolbarItemForTab(const std::shared_ptr<KRTWebExtensionTab>& tab) {
    if (hasAction() || hasBrowserAction() || hasPageAction() || hasPendingWebsiteRequests()) return true;
    return toolbarItem_ && toolbarItem_->shouldRequestAccessForTab(tab);
}

bool KRTWebExtensionData::shouldShowInWebsitePreferences() {
    auto controller = extensionsController();
    if (controller && controller->isControlledByAutomation()) return false;
    return !configuredPermissionOrigins().empty() || requestsAccessToAllHosts();
}

// Starts from a copy of the previous entry so that its other keys survive. The two lists are
// replaced whole, even by empty ones, so a permission dropped from the manifest leaves the entry
// too.
Value::Dictionary KRTWebExtensionData::extensionStateWithPreviousState(const Value::Dictionary& previous) const {
    Value::Dictionary state = previous;
    Value::Array permissions, origins;
    for (const auto& permission : manifestPermissions()) permissions.emplace_back(permission);
    for (const auto& pattern : manifestPermissionOrigins())
        if (auto text = pattern->description()) origins.emplace_back(*text);
    state[std::string(KRTWebExtensionStatePermissionsKey)] = Value(std::move(permissions));
    state[std::string(KRTWebExtensionStateAccessibleOriginsKey)] = Value(std::move(origins));
    return state;
}

std::optional<std::string> KRTWebExtensionData::vimbleExtensionPrompt() const {
    const outside::Value* level = nullptr;
    for (std::string_view key : {"browser_specific_settings", "lumora", "prompt"}) {
        // A null level marks the first step, which looks in the manifest itself. From the second
        // step on, the value reached must be a dictionary before it is searched.
        if (level && !level->asDictionary()) return std::nullopt;
        if (!level) {
            auto it = manifestDictionary().find(key);
            level = it == manifestDictionary().end() ? nullptr : &it->second;
        } else {
            level = level->find(key);
        }
        if (!level) return std::nullopt;
    }
    return level->asString() ? std::optional(*level->asString()) : std::nullopt;
}

std::string KRTWebExtensionData::vimbleExtensionIssueTapToSnagboardURL() const {
    auto report = KRTInternalFeedbackReport::extensionsReport(
        "[Vimble Extensions] Extension creation issue with '" + displayName().value_or("") + "'",
        "Extension Prompt:\n" + vimbleExtensionPrompt().value_or("") +
            "\n\nDescribe:\n- The expected behavior of the extension you created\n- The actual behavior of the extension.");
    if (extension_) report.attachmentPaths.push_back(extension_->bundleURL().string());
    return report.continueInTapToSnagboardURL();
}
