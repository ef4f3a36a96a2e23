/*
 * Finds the installed applications that claim a web URL's host, opens the URL in one of them, and
 * stores an on/off choice per application. The synchronous lookup does the matching; the one with
 * a completion runs it on the serial queue that opening also uses. Lookups do not consult the
 * stored choice, so callers read it through isEnabled.
 */
#include "Outside/Desktop/AppLinks.h"

#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/AssociatedDomains.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::desktop {

namespace {

// Null when the defaults domain cannot be had: links then read as on, setEnabled returns an error
// and removeAllSavedSettings does nothing.
std::shared_ptr<Defaults> settings() {
    auto defaults = Defaults::forDomain("com.zantic.outside.AppLinks");
    return defaults.ok() ? defaults.value() : nullptr;
}

const dispatch::QueuePtr& registryQueue() {
    static const auto queue = dispatch::Queue::makeSerial("com.zantic.outside.AppLinks.registry");
    return queue;
}

// Compares exactly, so both names must already be lowercase. For "*.example.com" the host
// "a.example.com" matches, as index 13 - 11 - 1 = 1 is a dot; "badexample.com" has 'd' at index 2
// and does not. The bare "example.com" matches too.
bool domainClaimsHost(std::string_view domain, std::string_view host) {
    if (domain.starts_with("*.")) {
        const auto base = domain.substr(2);
        return host == base || (host.size() > base.size() && host.ends_with(base) && host[host.size() - base.size() - 1] == '.');
    }
    return domain == host;
}

Error notFound() {
    return Error(kAppLinkErrorDomain, kAppLinkNotFoundError,
                 {{std::string(ErrorKey::localizedDescription), Value(std::string("No application opens this link."))}});
}

}  // namespace

bool AppLink::isEnabled() const {
    auto defaults = settings();
    auto value = defaults ? defaults->objectForKey(record_.applicationIdentifier()) : std::nullopt;
    // Only a stored false turns a link off; a missing value or one that is not a boolean counts as
    // on.
    return !value || value->asBool().value_or(true);
}

Status AppLink::setEnabled(bool enabled) {
    auto defaults = settings();
    if (!defaults) return Error(kAppLinkErrorDomain, kAppLinkCannotOpenError);
    defaults->setObject(Value(enabled), record_.applicationIdentifier());
    return {};
}

void AppLink::openWithConfiguration(const std::optional<AppLinkOpenConfiguration>&, std::function<void(std::optional<Error>)> completion) const {
    // Copies the record and URL, so the AppLink may be gone before the block runs.
    registryQueue()->async([record = record_, url = url_, completion = std::move(completion)] {
        if (record.executable.empty()) {
            if (completion) completion(Error(kAppLinkErrorDomain, kAppLinkCannotOpenError));
            return;
        }
        Workspace::shared()->openURLWithApplicationAtURL(url.absoluteString(), record.bundleURL);
        // No error here means that the URL was handed to the workspace, not that the application
        // has shown it.
        if (completion) completion(std::nullopt);
    });
}

Result<std::vector<std::shared_ptr<AppLink>>> AppLink::appLinksWithURL(const URL& url, std::size_t limit) {
    const auto scheme = asciiLowercase(url.scheme());
    // A URL that is not http or https, has no host, or comes with a limit of 0 gets the same error
    // as one nobody claims, before the registry is asked.
    if ((scheme != "http" && scheme != "https") || !url.host() || url.host()->empty() || limit == 0) return notFound();
    auto registry = ApplicationRegistry::shared();
    AssociatedDomainServiceSpecifier specifier;
    specifier.serviceType = AssociatedDomainServiceType::AppLinks;
    auto details = AssociatedDomains::serviceDetailsWithServiceSpecifier(specifier, *registry);
    if (!details.ok()) return details.error();
    const auto host = asciiLowercase(*url.host());
    std::vector<std::shared_ptr<AppLink>> links;
    for (const auto& detail : details.value()) {
        if (!detail.isApproved || !detail.serviceSpecifier.domain || !detail.serviceSpecifier.applicationIdentifier) continue;
        if (!domainClaimsHost(asciiLowercase(*detail.serviceSpecifier.domain), host)) continue;
        auto record = registry->recordForApplicationIdentifier(*detail.serviceSpecifier.applicationIdentifier);
        if (!record || record->isPlaceholder) continue;
        // One link per matching detail, in the details' order: an application with two matching
        // domains can appear twice, and both count towards the limit.
        links.push_back(std::make_shared<AppLink>(std::move(*record), url));
        if (links.size() == limit) break;
    }
    if (links.empty()) return notFound();
    return links;
}

void AppLink::appLinksWithURL(const URL& url, std::size_t limit,
                              std::function<void(std::vector<std::shared_ptr<AppLink>>, std::optional<Error>)> completion) {
    registryQueue()->async([url, limit, completion = std::move(completion)] {
        auto links = appLinksWithURL(url, limit);
        // Checked after the lookup, so the work is done even when nobody waits for it.
        if (!completion) return;
        if (links.ok()) return completion(std::move(links.value()), std::nullopt);
        completion({}, links.error());
    });
}

void AppLink::removeAllSavedSettings() {
    auto defaults = settings();
    if (!defaults) return;
    // With no stored value a link is on, so removing the keys turns them all on again.
    for (const auto& [key, value] : defaults->dictionaryRepresentation()) defaults->removeObject(key);
}

}  // namespace outside::desktop
