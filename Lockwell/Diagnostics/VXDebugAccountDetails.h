// The debug section internal installs add at the end of an account's details: the account's
// identifiers, its passkey's user handle and credential identifier, and, for a password on a
// valid website, the change-password address automatic security upgrades would use. Two
// actions act on that address: one checks the site again, the other sets an address typed by
// the person (https only). Both write the website metadata entry of the account's high-level
// domain, hand their outcome back through two bindings to the details view's own states and
// then have the security recommendations computed again.
//
// Queue contract: main queue, like every view; the actions finish on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/UI.h"

class KRTAutoFillQuirksManager;
class VXDebugSettingsManager;

class VXDebugAccountDetails {
public:
    // The view's own states, shared by its copies; a view keeps them for its life.
    template <class T>
    using ViewState = std::shared_ptr<outside::Observable<T>>;

    VXAccount account;
    VXDependency<std::shared_ptr<VXDebugSettingsManager>> debugSettingsManager{VXDependencyKeyPaths::debugSettingsManager};
    // Observed: every change it announces draws the section again.
    std::shared_ptr<VXAccountStore> accountStore;
    VXDependency<std::shared_ptr<KRTAutoFillQuirksManager>> autoFillQuirksManager{VXDependencyKeyPaths::autoFillQuirksManager};
    outside::ui::Binding<bool> hasReliableChangePasswordURL;
    outside::ui::Binding<std::optional<outside::URL>> debugChangePasswordURL;
    // The override alert is presented, and the text of its field.
    ViewState<bool> isShowingOverrideChangePasswordURLAlert = std::make_shared<outside::Observable<bool>>(false);
    ViewState<std::string> overrideChangePasswordURLString = std::make_shared<outside::Observable<std::string>>();

    // Batch size and refresh interval (seconds, 30 days) of a refresh's reliability manager.
    static constexpr std::size_t kRefreshBatchSize = 50;
    static constexpr double kRefreshInterval = 2'592'000;

    // The address a typed override stands for: the text as it is when it names a scheme, else
    // after "https://"; none unless it parses and its scheme is exactly "https".
    static std::optional<outside::URL> overridingURL(const std::string& text);
    // The label and value of the change-password address row: the override, else the quirk
    // tables' address, else a reliable well-known address, else none.
    static std::pair<std::string, std::string> changePasswordURLRow(const std::optional<outside::URL>& overridden, bool reliable,
                                                                    const std::optional<outside::URL>& quirked,
                                                                    const std::optional<outside::URL>& wellKnown);

    // Starts a main-queue task that forgets the domain's override and reliability date in its
    // metadata entry, checks the site again and reads the entry back into the bindings.
    void refreshChangePasswordURLAvailability(const std::string& highLevelDomain) const;
    // Opens the override alert with the domain in its field.
    void beginOverridingChangePasswordURL(const std::string& highLevelDomain) const;
    // Starts a main-queue task that keeps the typed address as the domain's override in its
    // metadata entry; a text that is not an https address changes nothing.
    void saveOverriddenChangePasswordURL(const std::string& highLevelDomain) const;

    // Nothing unless the debug settings manager shows debug details (internal installs only).
    outside::ui::Element body(outside::ui::Context& cx) const;
    // The sections themselves.
    outside::ui::Element content(outside::ui::Context& cx) const;
};
