/*
 * Applies an app's report about a renamed, unknown, no longer accepted or unused credential to the
 * saved account store, then passes it on to the provider extensions. A report method first checks
 * the caller, then changes the store, schedules a user notification if the options ask for one,
 * and finally hands the report to the extension notification manager. These steps are chained
 * through callbacks that hold a shared pointer to the controller. Finding nothing in the store
 * does not end the chain: the extensions are still told. The completion receives an error for a
 * refused caller or, with passwords, for a domain that gives no URL.
 */
#include "Keystile/CredentialUpdates/_HZCredentialUpdateController.h"

#include <algorithm>
#include <set>

#include "Keystile/CredentialUpdates/_HZCredentialProviderExtensionNotificationManager.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/AssociatedDomains.h"
#include "Outside/Marrowin/Notifications/KRTTallykeepNotificationManagerProtocol.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountMatchCriteria.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifier.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Marrowin/Support/LumoraURLFromUserTypedString.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgent.h"
#include "Outside/Pinhallow/RequestModel/HZAuthenticationRequestEntitlements.h"

using outside::log::Pub;

namespace {

// The bytes of a saved passkey's credential identifier; none without one (or for a text that
// is no Base64).
outside::Data credentialBytes(const std::optional<KRTSavedAccount::PasskeyCredentialID>& credentialID) {
    if (!credentialID) return {};
    return KRTSavedAccount::passkeyCredentialIDBytes(*credentialID).value_or(outside::Data{});
}

// This and the next constant tell the store which kind of credential to move: the password report
// passes the first to moveEach, the passkey moves pass the second.
constexpr KRTSavedAccountCredentialTypes kPasswordType = 1;
constexpr KRTSavedAccountCredentialTypes kPasskeyType = 2;
constexpr KRTSavedAccountMatchOptions kPasskeySearchOptions = 16;
constexpr KRTSavedAccountMatchOptions kPasswordSearchOptions = 17;
constexpr KRTSavedAccountMatchingType kPasswordUserNameMatching = 1;

const outside::log::Handle& updateLog() { return KRTLog::credentialUpdate(); }

// Runs `step` over the accounts one after another; `done` gets how many it moved.
void moveEach(std::shared_ptr<KRTSavedAccountStore> store, std::vector<KRTSavedAccountMatch> matches, KRTSavedAccountCredentialTypes type,
              std::string_view refusal, std::function<void(std::size_t)> done) {
    // The state lives on the heap, shared by the callbacks, because the store may answer after
    // moveEach has returned.
    struct Walk {
        std::shared_ptr<KRTSavedAccountStore> store;
        std::vector<KRTSavedAccountMatch> matches;
        KRTSavedAccountCredentialTypes type;
        // A copy of the text behind the string_view, which need not live as long as the walk.
        std::string refusal;
        std::function<void(std::size_t)> done;
        std::size_t moved = 0;
    };
    auto walk = std::make_shared<Walk>(Walk{std::move(store), std::move(matches), type, std::string(refusal), std::move(done)});
    // The function captures the pointer to itself so that a store callback can start the next
    // step. That is a reference cycle, which the end of the walk must break or the walk would
    // never be freed.
    auto step = std::make_shared<std::function<void(std::size_t)>>();
    *step = [walk, step](std::size_t index) {
        // Accounts that a service may not delete are logged and passed over without being counted.
        // With three matches and the second refused, step 0 moves the first, step 1 skips ahead to
        // index 2 and moves the third, and step 3 ends with a count of 2.
        while (index < walk->matches.size() && !walk->matches[index].savedAccount->canBeDeletedByServiceViaCredentialUpdater()) {
            updateLog().info("{}", {Pub(walk->refusal)});
            ++index;
        }
        // An empty list ends here at once with a count of 0, which the callers treat like a list
        // in which every account was refused.
        if (index == walk->matches.size()) {
            // Clearing the step ends this very function: take what is needed first.
            auto done = std::move(walk->done);
            const std::size_t moved = walk->moved;
            // Emptying the function destroys the lambda together with its captured pointer, so
            // this local copy keeps the std::function object alive through its own assignment.
            // After that only locals may be used.
            auto self = step;
            *self = nullptr;
            return done(moved);
        }
        // The next account is looked at only when the store has called back for this one, so at
        // most one move of a walk is under way.
        walk->store->moveCredentialTypesToRecentlyDeleted(walk->type, walk->matches[index].savedAccount,
                                                          [walk, step, index](KRTSavedAccountPtr) {
                                                              ++walk->moved;
                                                              (*step)(index + 1);
                                                          });
    };
    (*step)(0);
}

}  // namespace

// The readings that take a connection accept a null one and answer false or nullopt, so callers do
// not test for it themselves.
_HZCredentialUpdateController::CallerReading _HZCredentialUpdateController::CallerReading::ofConnection() {
    CallerReading reading;
    reading.boolForEntitlement = [](const outside::ipc::Connection::Ptr& connection, std::string_view name) {
        return connection && connection->boolForEntitlement(name);
    };
    reading.applicationIdentifier = [](const outside::ipc::Connection::Ptr& connection) -> std::optional<std::string> {
        auto token = connection ? connection->auditToken() : std::nullopt;
        if (!token) return std::nullopt;
        auto identifier = KRTApplicationIdentifierFromAuditToken(*token);
        // An empty identifier becomes nullopt, which leaves callers a single test for an unknown
        // application.
        if (identifier.empty()) return std::nullopt;
        return identifier;
    };
    // Works from an identifier and not from the connection, so the caller of this reading must
    // have obtained one first.
    reading.hasApprovedWebCredentialsDomainAssociation = [](const std::string& applicationIdentifier, const std::string& domain) {
        auto registry = outside::desktop::ApplicationRegistry::shared();
        if (!registry) return false;
        outside::desktop::AssociatedDomainServiceSpecifier specifier;
        specifier.serviceType = outside::desktop::AssociatedDomainServiceType::WebCredentials;
        specifier.domain = domain;
        specifier.applicationIdentifier = applicationIdentifier;
        auto details = outside::desktop::AssociatedDomains::serviceDetailsWithServiceSpecifier(specifier, *registry);
        if (!details) return false;
        // One approved entry is enough; an empty list of details counts as no association.
        return std::any_of(details->begin(), details->end(), [](const auto& d) { return d.isApproved; });
    };
    // Asks the agent about the process behind the audit token. This is a separate test from the
    // three browser entitlements that isCallerAuthorized reads.
    reading.isClientWebBrowser = [](const outside::ipc::Connection::Ptr& connection) {
        auto token = connection ? connection->auditToken() : std::nullopt;
        return token && JWXAgent::isClientWithAuditTokenAWebBrowser(*token);
    };
    return reading;
}

std::shared_ptr<_HZCredentialUpdateController> _HZCredentialUpdateController::make(Fields fields) {
    return makeReadingCaller(std::move(fields), CallerReading::ofConnection());
}

// The controller is put under a shared_ptr from the start because the report methods call
// shared_from_this, which throws std::bad_weak_ptr on an object without such an owner.
std::shared_ptr<_HZCredentialUpdateController> _HZCredentialUpdateController::makeReadingCaller(Fields fields, CallerReading caller) {
    return std::shared_ptr<_HZCredentialUpdateController>(new _HZCredentialUpdateController(std::move(fields), std::move(caller)));
}

// Gate of the four report methods, to be passed before the store is read or changed. An internal
// caller always passes, a browser passes as long as notifications are shown, and any other app
// also needs an approved web credentials association with the domain.
bool _HZCredentialUpdateController::isCallerAuthorized(const std::string& domain) const {
    const auto& connection = fields_.connection;
    auto holds = [&](std::string_view name) { return caller_.boolForEntitlement(connection, name); };
    // Any one of the three entitlements makes the caller count as a browser.
    const bool browser = holds(HZAuthenticationRequestInternalWebBrowserEntitlement) || holds(kDeveloperWebBrowserEntitlement) ||
                         holds(HZAuthenticationRequestPublicWebBrowserEntitlement);
    const bool internal = holds(kInternalEntitlement);
    // This test must stay ahead of the browser exemption. A browser without the internal
    // entitlement that turns notifications off is refused here; in the reverse order it could
    // change saved accounts without the user being told.
    if (!internal && !fields_.options.shouldShowNotifications) {
        updateLog().error("Non-internal process tried to suppress notifications. Rejecting.");
        return false;
    }
    if (internal || browser) {
        updateLog().debug("Calling process has browser or internal process entitlement. Skipping check for RP in associated domains…");
        return true;
    }
    auto identifier = caller_.applicationIdentifier(connection);
    // Without an identifier the result is false and the association is not looked up.
    return identifier && caller_.hasApprovedWebCredentialsDomainAssociation(*identifier, domain);
}

// Gives the name shown in notifications. On nullopt the reason is already logged; the rename and
// the password report then end early, while a passkey move is merely skipped.
std::optional<std::string> _HZCredentialUpdateController::callingAppName() const {
    // An override wins before anything is read, so neither the connection nor the application
    // registry is consulted.
    if (fields_.test_overrideCallingAppName) return fields_.test_overrideCallingAppName;
    const auto identifier = caller_.applicationIdentifier(fields_.connection);
    if (!identifier) {
        updateLog().error("Could not retrieve application identifier for calling process.");
        return std::nullopt;
    }
    auto record = outside::desktop::ApplicationRegistry::bundleRecordForApplicationIdentifier(*identifier);
    if (!record) {
        updateLog().error("Could not retrieve bundle record for {}. Error: {}", {Pub(*identifier), Pub(record.error().localizedDescription())});
        return std::nullopt;
    }
    return record->localizedName;
}

// Last step of the three passkey reports, reached whether or not the store was changed. It decides
// whether the extensions hear of the report, which is why the report arrives as a function not yet
// run.
void _HZCredentialUpdateController::finishPasskeyOperation(const std::string& relyingParty, std::string_view vendorMessage,
                                                           std::function<void(std::function<void()>)> providerReport, Completion completion) {
    // Both conditions must hold to stop here: the feature is off and the relying party is the
    // platform account's own. The operation then completes without an error and the extensions are
    // not told.
    if (!KRTFeatureAvailability::isZanticAccountVanillaPasskeysEnabled() && relyingParty == KRTZanticAccountPasskeyRelyingPartyIdentifier) {
        updateLog().info("{}", {Pub(vendorMessage)});
        return completion({});
    }
    providerReport([completion] { completion({}); });
}

void _HZCredentialUpdateController::reportPublicKeyCredentialUpdateWithRelyingParty(const std::string& relyingParty,
                                                                                    const outside::Data& userHandle,
                                                                                    const std::string& newName, Completion completion) {
    if (!isCallerAuthorized(relyingParty)) {
        updateLog().error("Connected process is not entitled to make this call.");
        return completion(_HZCredentialUpdateError::invalidEntitlement(relyingParty).error());
    }
    auto appName = callingAppName();
    if (!appName) {
        updateLog().error("Could not retrieve calling app name");
        // Ends without an error before the store or the extensions have been touched.
        return completion({});
    }
    auto self = shared_from_this();
    auto report = [self, relyingParty, userHandle, newName](std::function<void()> done) {
        self->fields_.credentialProviderExtensionNotificationManager->reportPublicKeyCredentialUpdateWithRelyingParty(relyingParty, userHandle,
                                                                                                                 newName, std::move(done));
    };
    // Common continuation of the three ways out of the store update: it failed, notifications are
    // off, or the notification has been scheduled. Each way calls it once, so the completion runs
    // once.
    auto afterRename = [self, relyingParty, report, completion] {
        self->finishPasskeyOperation(relyingParty, "Updated Zantic Account passkey.", report, completion);
    };
    fields_.accountStore->updateUserVisibleName(
        newName, relyingParty, userHandle, [self, appName = *appName, relyingParty, newName, afterRename](outside::Result<KRTSavedAccountPtr> updated) {
            // A failed update is only logged, since an extension may hold the passkey even when
            // this store does not.
            if (!updated) {
                updateLog().info("Did not update any passkey in vaultring. Error: {}", {Pub(updated.error().debugDescription())});
                return afterRename();
            }
            // Only an internal caller gets here with notifications off; isCallerAuthorized has
            // refused the others.
            if (!self->fields_.options.shouldShowNotifications) return afterRename();
            const auto& credentialID = (*updated)->passkeyCredentialID();
            self->fields_.tallykeepNotificationManager->schedulePasskeyUpdatedNotificationForApp(
                appName, relyingParty, newName, credentialBytes(credentialID), self->fields_.isClientEntitledWebBrowser,
                [afterRename] { afterRename(); });
        });
}

void _HZCredentialUpdateController::reportUnknownPublicKeyCredentialWithRelyingParty(const std::string& relyingParty,
                                                                                     const outside::Data& credentialID, Completion completion) {
    if (!isCallerAuthorized(relyingParty)) {
        updateLog().error("Connected process is not entitled to make this call.");
        return completion(_HZCredentialUpdateError::invalidEntitlement(relyingParty).error());
    }
    std::vector<KRTSavedAccountPtr> matching;
    // The reported bytes are turned into the store's own form once, so that the loop compares like
    // with like.
    const auto reported = KRTSavedAccount::passkeyCredentialIDWithBytes(credentialID);
    for (auto& passkey : fields_.accountStore->passkeysForRelyingParty(relyingParty)) {
        // The saved identifier is optional, and an account without one never equals the reported
        // value.
        if (passkey->passkeyCredentialID() == reported) matching.push_back(passkey);
    }
    updateLog().info("Found {} passkey with matching credentialID in vaultring.", {Pub(static_cast<std::int64_t>(matching.size()))});
    auto self = shared_from_this();
    auto finish = [self, relyingParty, credentialID, completion] {
        auto report = [self, relyingParty, credentialID](std::function<void()> done) {
            self->fields_.credentialProviderExtensionNotificationManager->reportUnknownPublicKeyCredentialWithRelyingParty(relyingParty, credentialID,
                                                                                                                      std::move(done));
        };
        self->finishPasskeyOperation(relyingParty, "Removed Zantic Account passkey.", report, completion);
    };
    auto url = lumora_bestURLForUserTypedString(relyingParty);
    // Without a URL, a match or a user name on the first match nothing is moved, but the
    // extensions still get the report.
    if (!url || matching.empty() || !matching.front()->user()) return finish();
    const auto& first = matching.front();
    // The first match only supplies the user name for the notification. The accounts to move are
    // searched again by credential ID, so they do not depend on which match came first.
    movePasskeyToRecentlyDeleted(*url, *first->user(), credentialID, finish);
}

void _HZCredentialUpdateController::reportAllAcceptedPublicKeyCredentialsWithRelyingParty(const std::string& relyingParty,
                                                                                          const outside::Data& userHandle,
                                                                                          const std::vector<outside::Data>& acceptedCredentialIDs,
                                                                                          Completion completion) {
    if (!isCallerAuthorized(relyingParty)) {
        updateLog().error("Connected process is not entitled to make this call.");
        return completion(_HZCredentialUpdateError::invalidEntitlement(relyingParty).error());
    }
    std::set<KRTSavedAccount::PasskeyCredentialID> accepted;
    for (const auto& id : acceptedCredentialIDs) accepted.insert(KRTSavedAccount::passkeyCredentialIDWithBytes(id));
    // Saved passkeys keep the user handle as Base64 text, so the reported bytes are encoded once
    // and compared as text.
    const std::string handle = outside::base64Encode(userHandle);
    std::vector<KRTSavedAccountPtr> invalid;
    for (auto& passkey : fields_.accountStore->passkeysForRelyingParty(relyingParty)) {
        // Passkeys of other users at the same relying party are left out. Without this test they
        // would count as invalid, as their IDs are not in this user's accepted list.
        if (!passkey->passkeyUserHandle() || *passkey->passkeyUserHandle() != handle) continue;
        // If the user has passkeys 1, 2 and 3 and only 1 is accepted, 2 and 3 are invalid. An
        // empty accepted list makes all of this user's passkeys invalid.
        if (!passkey->passkeyCredentialID() || !accepted.contains(*passkey->passkeyCredentialID())) invalid.push_back(passkey);
    }
    auto self = shared_from_this();
    auto finish = [self, relyingParty, userHandle, acceptedCredentialIDs, completion] {
        auto report = [self, relyingParty, userHandle, acceptedCredentialIDs](std::function<void()> done) {
            self->fields_.credentialProviderExtensionNotificationManager->reportAllAcceptedPublicKeyCredentialsWithRelyingParty(
                relyingParty, userHandle, acceptedCredentialIDs, std::move(done));
        };
        self->finishPasskeyOperation(relyingParty, "Received accepted list for Zantic Account passkey.", report, completion);
    };
    if (invalid.empty()) {
        updateLog().info("No invalid passkeys found in vaultring.");
        return finish();
    }
    updateLog().info("Found {} invalid passkeys in vaultring.", {Pub(static_cast<std::int64_t>(invalid.size()))});
    auto url = lumora_bestURLForUserTypedString(relyingParty);
    if (!url) return finish();
    std::vector<std::pair<std::string, outside::Data>> named;
    for (auto& passkey : invalid) {
        // The move needs a user name and a credential ID. Invalid passkeys lacking either stay
        // where they are, so fewer may be moved than the log line above counts.
        if (passkey->user() && passkey->passkeyCredentialID()) named.emplace_back(*passkey->user(), credentialBytes(passkey->passkeyCredentialID()));
    }
    movePasskeysToRecentlyDeleted(*url, std::move(named), finish);
}

// Moves the passkeys strictly one after another by calling itself with the rest of the list from
// the completion of each move. For passkeys A and B it moves A, then B, then runs the completion
// on the empty list.
void _HZCredentialUpdateController::movePasskeysToRecentlyDeleted(const outside::URL& url,
                                                                  std::vector<std::pair<std::string, outside::Data>> passkeys,
                                                                  std::function<void()> completion) {
    if (passkeys.empty()) return completion();
    auto first = passkeys.front();
    passkeys.erase(passkeys.begin());
    auto self = shared_from_this();
    // The lambda is mutable so that the remaining list can be moved out of it, which means it may
    // be called only once.
    movePasskeyToRecentlyDeleted(url, first.first, first.second, [self, url, rest = std::move(passkeys), completion]() mutable {
        self->movePasskeysToRecentlyDeleted(url, std::move(rest), completion);
    });
}

// The user name serves only the notification text; the search goes by URL and credential ID. The
// completion carries no error, so a passkey that cannot be moved does not hold up what follows.
void _HZCredentialUpdateController::movePasskeyToRecentlyDeleted(const outside::URL& url, const std::string& userName,
                                                                 const outside::Data& credentialID, std::function<void()> completion) {
    auto appName = callingAppName();
    if (!appName) {
        updateLog().error("Could not retrieve calling app name");
        return completion();
    }
    // The query lets every user name through, and the credential ID set on the next line does the
    // narrowing.
    KRTSavedAccountMatchCriteria criteria(url, kPasskeySearchOptions, KRTStringQuery::queryThatMatchesEverything(), nullptr, std::nullopt);
    criteria.passkeyCredentialIdentifier = KRTSavedAccount::passkeyCredentialIDWithBytes(credentialID);
    auto self = shared_from_this();
    fields_.accountStore->savedAccountsMatchingCriteria(criteria, [self, url, userName, credentialID, appName = *appName, completion](
                                                                      std::optional<KRTSavedAccountMatchResult> result) {
        if (!result) {
            updateLog().info("No savedAccount found matching the username and credentialID.");
            return completion();
        }
        moveEach(self->fields_.accountStore, result->exactMatches, kPasskeyType, "Passkey cannot be deleted by service.",
                 [self, url, userName, credentialID, appName, completion](std::size_t moved) {
                     // Nothing moved means nothing to announce: there was no exact match, or the
                     // matches may not be deleted by a service.
                     if (moved == 0) return completion();
                     updateLog().info("Successfully moved passkey to Recently Deleted.");
                     if (!self->fields_.options.shouldShowNotifications) return completion();
                     // Only the URL reaches this method, so the relying party shown is its host,
                     // or the whole URL if it has none.
                     const std::string relyingParty = url.host() ? *url.host() : url.absoluteString();
                     self->fields_.tallykeepNotificationManager->schedulePasskeyMovedToRecentlyDeletedNotificationForApp(
                         appName, relyingParty, userName, credentialID, self->fields_.isClientEntitledWebBrowser, completion);
                 });
    });
}

// Follows the same course as the passkey reports but does not pass through finishPasskeyOperation,
// so no relying party is held back from the extensions.
void _HZCredentialUpdateController::reportUnusedPasswordCredentialWithDomain(const std::string& domain, const std::string& userName,
                                                                             Completion completion) {
    if (!isCallerAuthorized(domain)) {
        updateLog().error("Connected process is not entitled to make this call.");
        return completion(_HZCredentialUpdateError::invalidEntitlement(domain).error());
    }
    auto appName = callingAppName();
    if (!appName) {
        updateLog().error("Could not retrieve calling app name");
        return completion({});
    }
    auto url = lumora_bestURLForUserTypedString(domain);
    // Stricter than the passkey reports, which go on to the extensions without a URL: here the
    // caller gets an error and the extensions are not told.
    if (!url) return completion(_HZCredentialUpdateError::invalidDomain().error());
    // The user name is part of the query, so other accounts saved for the same domain are not
    // candidates for the move.
    KRTSavedAccountMatchCriteria criteria(*url, kPasswordSearchOptions, KRTStringQuery(userName, kPasswordUserNameMatching), nullptr,
                                          std::nullopt);
    auto self = shared_from_this();
    // Single way out once the checks have passed: after no result, nothing moved, notifications
    // off or a scheduled notification. It tells the extensions and then completes without an
    // error.
    auto report = [self, domain, userName, completion] {
        self->fields_.credentialProviderExtensionNotificationManager->reportUnusedPasswordCredentialWithDomain(domain, userName,
                                                                                                              [completion] { completion({}); });
    };
    fields_.accountStore->savedAccountsMatchingCriteria(criteria, [self, domain, userName, appName = *appName, report](
                                                                      std::optional<KRTSavedAccountMatchResult> result) {
        if (!result) {
            updateLog().info("No savedAccount found matching the domain and username.");
            return report();
        }
        moveEach(self->fields_.accountStore, result->exactMatches, kPasswordType, "Password cannot be deleted by service.",
                 [self, domain, userName, appName, report](std::size_t moved) {
                     // The count is 0 both when there was no exact match and when each match was
                     // refused. Either way the notification is skipped and the extensions are told
                     // at once.
                     if (moved == 0) return report();
                     updateLog().info("Successfully moved password to Recently Deleted.");
                     if (!self->fields_.options.shouldShowNotifications) return report();
                     self->fields_.tallykeepNotificationManager->schedulePasswordMovedToRecentlyDeletedNotificationForApp(
                         appName, domain, userName, self->fields_.isClientEntitledWebBrowser, report);
                 });
    });
}
