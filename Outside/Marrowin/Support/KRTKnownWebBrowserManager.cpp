/*
 * Turns a JSON catalogue of browsers into a manager that doesn't change afterwards, and works out
 * from it which stores a browser installs from and which page there holds the extension. The
 * shared manager comes from the library catalogue, which hands its file to the general file
 * loader; that loader checks the entries one at a time. The file loader returns an error to its
 * caller, while the catalogue loader logs it and falls back to an empty manager. Store queries
 * reduce each storefront address to its host, the key into two constant tables: display names and
 * extension pages.
 */
#include "Outside/Marrowin/Support/KRTKnownWebBrowserManager.h"

#include <cstdint>
#include <cstdlib>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/URL.h"
#include "Outside/Marrowin/Support/KRTLog.h"

namespace {

// Both members are views of string literals, which live as long as the process, so the table owns
// no text.
struct StorefrontName {
    std::string_view host;
    std::string_view name;
};

// The display names of the stores the known browsers install from.
constexpr StorefrontName kStorefrontNames[] = {
    {"chromewebstore.google.com", "Chrome Web Store"},
    {"microsoftedge.microsoft.com", "Microsoft Edge Add-ons"},
    {"addons.mozilla.org", "Firefox Browser Add-ons"},
    {"addons.opera.com", "Opera Add-ons"},
};

}  // namespace

// Keeps the list's order and any duplicates. Searches by bundle identifier go from the front, so
// the first of two entries with the same identifier wins.
KRTKnownWebBrowserManager::KRTKnownWebBrowserManager(std::vector<KRTKnownWebBrowser> knownWebBrowsers,
                                                     std::optional<std::string> defaultWebBrowserBundleIdentifier)
    : knownWebBrowsers_(std::move(knownWebBrowsers)), defaultWebBrowserBundleIdentifier_(std::move(defaultWebBrowserBundleIdentifier)) {}

// The language runs a local static's initializer once, even with several threads calling. The
// result is kept whatever it is: after a failed catalogue read, the empty manager stays until the
// process ends.
std::shared_ptr<KRTKnownWebBrowserManager> KRTKnownWebBrowserManager::sharedManager() {
    static const std::shared_ptr<KRTKnownWebBrowserManager> manager = makeWithLibraryCatalogue();
    return manager;
}

namespace {

constexpr std::string_view kCatalogueErrorDomain = "com.zantic.Marrowin.KRTKnownWebBrowserManager";
// 1 << 20 is 1,048,576 bytes, passed to the file read as its limit.
constexpr std::size_t kMaximumCatalogueBytes = 1 << 20;

// `what` finishes the sentence, so callers pass a verb phrase with its full stop. Each of these
// errors has code 1; only the description tells them apart.
outside::Error malformed(std::string what) {
    return outside::Error::withDescription(std::string(kCatalogueErrorDomain), 1, "The known web browsers' data " + what);
}

// Keeps absent and wrong apart: a null `value` (key not in the entry) gives an empty list, while a
// non-array or a single non-string element gives nullopt, which the caller turns into an error.
std::optional<std::vector<std::string>> strings(const outside::Value* value) {
    if (!value) return std::vector<std::string>{};
    const auto* array = value->asArray();
    if (!array) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : *array) {
        if (!element.isString()) return std::nullopt;
        out.push_back(*element.asString());
    }
    return out;
}

// Both names must be present as strings, though an empty string passes. Optional keys may be
// missing, but one that is present with the wrong type rejects the entry. Other keys are ignored.
outside::Result<KRTKnownWebBrowser> browserFrom(const outside::Value& entry) {
    const auto* identifier = entry.find("bundleIdentifier");
    const auto* name = entry.find("displayName");
    if (!identifier || !identifier->isString() || !name || !name->isString()) return malformed("names a browser without its names.");
    KRTKnownWebBrowser browser;
    browser.bundleIdentifier = *identifier->asString();
    browser.displayName = *name->asString();
    auto storefronts = strings(entry.find("extensionStorefronts"));
    if (!storefronts) return malformed("lists storefronts that are not texts.");
    browser.extensionStorefronts = std::move(*storefronts);
    if (const auto* path = entry.find("extensionsInstallPath")) {
        if (!path->isString()) return malformed("gives an extensions folder that is not a text.");
        browser.extensionsInstallPath = *path->asString();
    }
    if (const auto* firstParty = entry.find("isFirstParty")) {
        if (!firstParty->isBool()) return malformed("gives a first-party flag that is not a Boolean.");
        browser.isFirstParty = *firstParty->asBool();
    }
    return browser;
}

}  // namespace

std::optional<outside::Bundle> lumora_marrowinBundle() {
    auto bundle = outside::Bundle::named("Marrowin");
    if (!bundle) return std::nullopt;
    return *bundle;
}

outside::Result<std::shared_ptr<KRTKnownWebBrowserManager>> KRTKnownWebBrowserManager::makeWithBackingDataFile(
    const std::filesystem::path& file) {
    auto bytes = outside::readFile(file, kMaximumCatalogueBytes);
    if (!bytes) return bytes.error();
    auto value = outside::json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!value) return value.error();
    const auto* list = value->find("knownWebBrowsers");
    const auto* entries = list ? list->asArray() : nullptr;
    if (!entries) return malformed("has no list of known web browsers.");
    std::vector<KRTKnownWebBrowser> browsers;
    for (const auto& entry : *entries) {
        auto browser = browserFrom(entry);
        // One bad entry fails the whole load; the browsers gathered so far are dropped, so a
        // manager never holds part of a file.
        if (!browser) return browser.error();
        browsers.push_back(std::move(*browser));
    }
    std::optional<std::string> defaultBrowser;
    // A variable set to an empty text counts as unset, leaving no default browser.
    if (const char* named = std::getenv("LUMORA_DEFAULT_WEB_BROWSER"); named && *named) defaultBrowser = named;
    return std::make_shared<KRTKnownWebBrowserManager>(std::move(browsers), std::move(defaultBrowser));
}

std::shared_ptr<KRTKnownWebBrowserManager> KRTKnownWebBrowserManager::makeWithLibraryCatalogue() {
    auto bundle = lumora_marrowinBundle();
    auto file = bundle ? bundle->pathForResource("ExtensionDistributionInformation", "json") : std::nullopt;
    if (file) {
        if (auto made = makeWithBackingDataFile(*file)) return *made;
        else KRTLog::main().error("Could not read the known web browsers: {}", {outside::log::Pub(made.error().debugDescription())});
    } else {
        KRTLog::main().error("The library's catalogue of known web browsers is missing");
    }
    // Both failures above end here. The environment is not consulted on this path, so the manager
    // has no default browser even when the variable is set.
    return std::make_shared<KRTKnownWebBrowserManager>(std::vector<KRTKnownWebBrowser>{}, std::nullopt);
}

std::optional<KRTKnownWebBrowser> KRTKnownWebBrowserManager::defaultWebBrowser() const {
    if (!defaultWebBrowserBundleIdentifier_) return std::nullopt;
    for (const auto& browser : knownWebBrowsers_) {
        if (browser.bundleIdentifier == *defaultWebBrowserBundleIdentifier_) return browser;
    }
    return std::nullopt;
}

std::vector<KRTKnownExtensionStorefront> KRTKnownWebBrowserManager::knownStorefrontsForWebBrowser(const KRTKnownWebBrowser& webBrowser) const {
    std::vector<KRTKnownExtensionStorefront> storefronts;
    for (const auto& address : webBrowser.extensionStorefronts) {
        auto url = outside::URL::parse(address);
        // An address that doesn't parse or has no host leaves this empty. It then matches no table
        // entry, and the store is shown under its full address.
        const std::string host = url && url->host() ? *url->host() : std::string();
        std::string name = host.empty() ? address : host;
        for (const auto& entry : kStorefrontNames) {
            // The hosts in the table are distinct, so at most one entry matches and the loop needs
            // no break. For example, host "addons.opera.com" becomes "Opera Add-ons".
            if (entry.host == host) name = entry.name;
        }
        storefronts.push_back({address, std::move(name)});
    }
    return storefronts;
}

const std::map<std::string, outside::URL, std::less<>>& KRTKnownWebBrowserManager::extensionStorePageURLsByHost() {
    // The extension's identifiers in the two stores that name it by one; a store's page for
    // the extension ends with it. The addresses are constants that always parse.
    static const std::map<std::string, outside::URL, std::less<>> pages{
        {"chromewebstore.google.com", *outside::URL::parse("https://chromewebstore.google.com/detail/gnahlcpkdbfmioejhkacnfgpmbldeioh")},
        {"microsoftedge.microsoft.com",
         *outside::URL::parse("https://microsoftedge.microsoft.com/addons/detail/nimbra-tallykeep/obkfeanhgcmlpdjiabkeognfhlcpdmia")},
        {"addons.mozilla.org", *outside::URL::parse("https://addons.mozilla.org/en-US/firefox/addon/nimbra-tallykeep/")},
    };
    return pages;
}

// Stores without a page in the table are passed over, not treated as the end of the search: a
// browser listing addons.opera.com first and addons.mozilla.org second gets the Mozilla page.
std::optional<outside::URL> KRTKnownWebBrowserManager::extensionStorefrontForWebBrowser(const KRTKnownWebBrowser& browser) const {
    const auto& pages = extensionStorePageURLsByHost();
    for (const auto& storefront : knownStorefrontsForWebBrowser(browser)) {
        auto url = outside::URL::parse(storefront.url);
        if (!url || !url->host()) continue;
        if (auto found = pages.find(*url->host()); found != pages.end()) return found->second;
    }
    return std::nullopt;
}
