// An internal view that shows, for one typed domain, what the password manager knows about it:
// the website names of the built-in database and of a live fetch, whether the well-known
// change-password address can be trusted and what it answers, the change-password address of
// the quirk tables, whether automatic password changes may run there, and the domain's row as
// the accounts list would show it (with a freshly fetched icon: the cached one is dropped). It
// changes no saved account. Hosts present it as a sheet, bound to the debug settings manager's
// `isShowingDomainDebuggerSheet`.
//
// Queue contract: main queue, like every view; a fetch finishes on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/SceneStorage.h"
#include "Outside/UI/UI.h"

class KRTWebsitePasswordChangeURLReliabilityServiceImplementation;
class VXDomainDebuggerViewTestAccess;

class VXDomainDebuggerView {
public:
    struct Entry {
        std::string title;
        std::optional<std::string> value;
        std::optional<outside::URL> linkURL;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    struct ViewState {
        enum class Kind { error, results, empty, fetching };
        Kind kind = Kind::empty;
        std::string message;             // error
        std::optional<VXAccount> account;  // results: the preview account
        std::vector<Entry> entries;      // results
        static ViewState fetching() { return {Kind::fetching, {}, std::nullopt, {}}; }
        static ViewState error(std::string message) { return {Kind::error, std::move(message), std::nullopt, {}}; }
        friend bool operator==(const ViewState&, const ViewState&) = default;
    };

    static constexpr const char* domainStorageKey = "VXDomainDebuggerView.domain";

    VXDomainDebuggerView();

    VXDependency<std::shared_ptr<VXAccountStore>> accountStore{VXDependencyKeyPaths::accountStore};
    VXDependency<std::shared_ptr<_HZPasswordManagerIconController>> accountIconController{VXDependencyKeyPaths::accountIconController};
    VXDependency<std::shared_ptr<KRTAutoFillQuirksManager>> autoFillQuirksManager{VXDependencyKeyPaths::autoFillQuirksManager};
    outside::ui::EnvironmentField<outside::ui::DismissAction> dismiss{outside::ui::env::dismiss};
    // The typed domain, kept in the window's scene storage.
    outside::ui::SceneStorageField<std::string> domain{domainStorageKey, std::string()};
    // View states, shared by the view's copies and kept for its identity: what the view shows,
    // and the service that probes the well-known change-password address (6 second timeout).
    std::shared_ptr<outside::Observable<ViewState>> state = std::make_shared<outside::Observable<ViewState>>(ViewState{});

private:
    friend class VXDomainDebuggerViewTestAccess;
    std::shared_ptr<KRTWebsitePasswordChangeURLReliabilityServiceImplementation> service;

public:

    // A fetch may start for a domain that is not empty while none runs.
    static bool canFetch(const std::string& domain, const ViewState& state);
    // "reliable", "unreliable", "not sure", or "unknown (<raw>)".
    static std::string reliabilityText(int rawValue);

    // Looks the domain up and ends in an error or the results; `domain` is read again at each
    // step, so an edit made meanwhile is used by the later steps, and every step reads its
    // dependencies under the proxy bound when the fetch began.
    void fetch() const;

    outside::ui::Element body(outside::ui::Context& cx) const;
    outside::ui::Element formContents(outside::ui::Context& cx) const;
};
