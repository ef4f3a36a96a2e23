/*
 * Answers questions about relay addresses by asking a replaceable service and bringing its replies
 * to the main queue. Look-up, creation and listing go through makeRelayController, which settles
 * availability with canUseMaskmail and then builds the request context. The service, its
 * generation counter and two caches are shared state; replacing the service raises the counter and
 * empties both caches. A callback that uses the manager after a service's answer first locks the
 * weak handle and then compares generations.
 */
#include "Lockwell/AddAccount/VXMaskmailManager.h"

#include "Lockwell/AddAccount/VXDesktopMaskmailRelayService.h"

#include <algorithm>

#include "Outside/Base/URL.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"

namespace {

// Calls `completion` with `value` on the main queue, after the current call has returned.
template <typename T>
void later(std::function<void(T)> completion, T value) {
    // The value is moved into the queued block and from there into the completion, which must be
    // callable because it is not tested here.
    outside::dispatch::Queue::main()->async([completion = std::move(completion), value = std::move(value)]() mutable {
        completion(std::move(value));
    });
}

}  // namespace

VXMaskmailManager& VXMaskmailManager::shared() {
    static VXMaskmailManager manager(std::make_shared<VXDesktopMaskmailRelayService>());
    return manager;
}

void VXMaskmailManager::setRelayService(std::shared_ptr<VXMaskmailRelayService> service) {
    service_ = std::move(service);
    ++*life_;  // answers still on their way from the former service are not kept
    // Both caches hold answers of the former service. With the availability reset, the next
    // canUseMaskmail asks the new one; a request sent at generation 0 finds 1 here and knows its
    // answer is out of date.
    cachedCanUseMaskmail_.reset();
    cachedMaskmails_.clear();
}

// The completion runs once on the main queue whichever path is taken: no service, a remembered
// answer, or a fresh request.
void VXMaskmailManager::canUseMaskmail(std::function<void(bool)> completion) {
    if (!service_ || cachedCanUseMaskmail_) {
        // Answered through the queue like the rest; a manager gone by then has nothing available.
        const bool available = service_ && *cachedCanUseMaskmail_;
        // The answer is fixed now but delivered later, so the weak handle is checked at delivery.
        // A remembered true becomes false if the manager has gone in between.
        return outside::dispatch::Queue::main()->async(
            [life = std::weak_ptr(life_), available, completion = std::move(completion)] { completion(available && !life.expired()); });
    }
    // The service may answer on another queue, so its callback only posts to the main queue.
    // `this` is not used until the weak handle has been locked there.
    service_->fetchFeature(maskmailCreateFeature, [this, life = std::weak_ptr(life_), generation = *life_,
                                       completion = std::move(completion)](outside::Result<bool> answer) mutable {
        outside::dispatch::Queue::main()->async([this, life, generation, answer = std::move(answer), completion = std::move(completion)]() mutable {
            const auto alive = life.lock();
            if (!alive) return completion(false);
            if (*alive != generation) return canUseMaskmail(std::move(completion));  // ask the service now configured
            if (!answer) {
                KRTLog::vorerodid().error("Failed to fetch Maskmail feature availability. {}",
                                          {outside::log::Pub(loggerDescription(answer.error()))});
            }
            // Decided once: a failure is not asked again either.
            if (!cachedCanUseMaskmail_) cachedCanUseMaskmail_ = answer ? *answer : false;
            // Two calls made before the first answer both ask the service. The first answer to
            // arrive is kept and both completions get it: true followed by a failure gives true
            // twice.
            completion(*cachedCanUseMaskmail_);
        });
    });
}

// `body` runs on the main queue after this call has returned. When it gets a context, the manager
// is alive and `service_` is set, so callers use both without testing them again; without a
// context they must not touch the manager.
void VXMaskmailManager::makeRelayController(std::optional<std::string> key,
                                    std::function<void(std::optional<VXMaskmailRelayService::RequestContext>)> body) {
    canUseMaskmail([this, key = std::move(key), body = std::move(body)](bool available) {
        // `available` has to be tested first: it is false once the manager is gone, and `service_`
        // is then not read. The service is tested again because it may have been removed while the
        // answer was queued.
        const auto alternate = available && service_ ? service_->primaryAccountAlternateIdentifier() : std::nullopt;
        if (!alternate || alternate->empty()) return body(std::nullopt);
        // Without a key the context carries an empty `key` and no origin; with one, the same text
        // goes into both.
        body(VXMaskmailRelayService::RequestContext{key.value_or(""), *alternate, VXMaskmailRelayService::OriginType::browser, key});
    });
}

// If the look-up for "mail.example.com" fails, the method calls itself once with "example.com". An
// empty host is answered with nothing, without asking the service.
void VXMaskmailManager::existingMaskmail(const std::string& host, std::function<void(std::optional<std::string>)> completion) {
    if (host.empty()) return later(std::move(completion), std::optional<std::string>());
    makeRelayController(host, [this, host, completion = std::move(completion)](std::optional<VXMaskmailRelayService::RequestContext> context) mutable {
        if (!context) return completion(std::nullopt);
        service_->lookUpAddress(*context, [this, life = std::weak_ptr(life_), generation = *life_, host,
                                           completion = std::move(completion)](outside::Result<std::optional<std::string>> found) mutable {
            outside::dispatch::Queue::main()->async([this, life, generation, host, found = std::move(found), completion = std::move(completion)]() mutable {
                const auto alive = life.lock();
                if (!alive) return completion(std::nullopt);
                // An address the former service found is not this one's: ask the service now configured.
                if (*alive != generation) return existingMaskmail(host, std::move(completion));
                // Only an error leads on to the registrable domain. A successful answer that holds
                // no address is final and gives nothing.
                if (found) return completion(*found);
                // Addresses are kept for a site's registrable domain as often as for its host.
                const auto domain = lumora_highLevelDomainFromHost(host);
                // This ends the recursion: on the second round the domain equals the host, so a
                // second failure gives nothing.
                if (!domain || *domain == host) return completion(std::nullopt);
                existingMaskmail(*domain, std::move(completion));
            });
        });
    });
}

void VXMaskmailManager::createMaskmail(const std::string& website, std::optional<std::string> hostWindow,
                                      std::function<void(std::optional<std::string>)> completion) {
    makeRelayController(website, [this, hostWindow = std::move(hostWindow),
                                    completion = std::move(completion)](std::optional<VXMaskmailRelayService::RequestContext> context) mutable {
        if (!context) return completion(std::nullopt);
        // The callback does not use the manager, so it needs no weak handle. An address made by a
        // service that has since been replaced is still handed over.
        service_->fetchAddress(*context, hostWindow, [completion = std::move(completion)](outside::Result<std::optional<std::string>> made) mutable {
            outside::dispatch::Queue::main()->async([made = std::move(made), completion = std::move(completion)] {
                // Only an error is logged; a successful answer without an address reaches the
                // completion as nothing.
                if (!made) {
                    KRTLog::vorerodid().error("Could not create Maskmail. {}", {outside::log::Pub(loggerDescription(made.error()))});
                    return completion(std::nullopt);
                }
                completion(*made);
            });
        });
    });
}

// Tests go from cheap to costly: the suffix, then the cached list, then a look-up by the service.
// The name is compared exactly, including case.
void VXMaskmailManager::isMaskmail(const std::string& userName, const std::optional<std::string>& highLevelDomain,
                                       std::function<void(bool)> completion) {
    if (!service_) return later(std::move(completion), false);
    const std::string suffix = service_->mailDomainSuffix();
    // The empty suffix needs its own test, since every string ends with an empty one and any user
    // name would pass.
    if (suffix.empty() || !userName.ends_with(suffix)) return later(std::move(completion), false);
    makeRelayController(highLevelDomain, [this, userName, highLevelDomain,
                                  completion = std::move(completion)](std::optional<VXMaskmailRelayService::RequestContext> context) mutable {
        if (!context) return completion(false);
        if (std::find(cachedMaskmails_.begin(), cachedMaskmails_.end(), userName) != cachedMaskmails_.end()) return completion(true);
        // The refresh finishes later and cannot help this call. Without a domain, an address not
        // yet cached is answered false now and can be answered true once the list has arrived.
        refreshCachedMaskmails();
        if (!highLevelDomain) return completion(false);
        service_->lookUpAddress(*context, [userName, completion = std::move(completion)](outside::Result<std::optional<std::string>> found) mutable {
            // Three things must hold: the request succeeded, it found an address, and that address
            // is this very user name.
            const bool matches = found && *found && **found == userName;
            later(std::move(completion), matches);
        });
    });
}

void VXMaskmailManager::refreshCachedMaskmails() {
    makeRelayController(std::nullopt, [this](std::optional<VXMaskmailRelayService::RequestContext> context) {
        if (!context) return;
        // The list is requested for the account as a whole, not for a site, so only the alternate
        // identifier is passed.
        service_->listAddresses(context->alternateIdentifier, [this, life = std::weak_ptr(life_), generation = *life_](
                                                                  outside::Result<std::optional<std::vector<std::string>>> listed) {
            if (!listed || !*listed) return;  // the cache stays as it was
            outside::dispatch::Queue::main()->async([this, life, generation, addresses = std::move(**listed)]() mutable {
                const auto alive = life.lock();
                // The new list replaces the old one entirely, so addresses the service no longer
                // lists drop out.
                if (alive && *alive == generation) cachedMaskmails_ = std::move(addresses);
            });
        });
    });
}

void VXMaskmailManager::openMaskmailSettings() const {
    // The system settings' pane of the vendor account's cloud features.
    constexpr std::string_view settings = "x-zantic.systempreferences:com.zantic.systempreferences.ZanticIDSettings*ZanticIDSettings?Nimbra";
    // If the text does not parse as a URL, nothing is opened.
    if (!outside::URL::parse(settings)) return;
    outside::desktop::Workspace::shared()->openURL(settings);
}
