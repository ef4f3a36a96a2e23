// One export of credentials to another credential manager through the agent's exchange
// service: requestExport() brings up the picker of destination apps over the manager's window
// and gives the format version agreed with the app the person picked; exportCredentials() then
// hands the data over. Each manager holds its own client proxy to the agent (made with the
// manager, in exporter mode; it connects at the first request and, after a failed request, again
// at the next) and the remote presenter of its latest request, so cancel() ends only the picker
// of its own request.
//
// Errors the manager makes itself are in HZAuthorizationErrorDomain (1004, 1007, 1008); the
// picker's and the agent's answers to a request pass unchanged.
//
// Queue contract: made and called on any queue; only the window is looked up on the main queue
// (the provider runs there), and the agent's and the picker's answers are awaited on their own
// queues. Completions run on the main queue, each exactly once.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Keystile/CredentialExchange/HZExportedCredentialData.h"

namespace outside::credentialexchange {

// The window an exchange interface is shown over, named as desktop portals name a parent
// window ("x11:<hex id>", "wayland:<handle>"); a headless host may use any stable text.
using PresentationAnchor = std::string;

// What a host's exchange service reports when the person ends the exchange before it is done.
inline constexpr std::string_view errorDomain = "outside.credentialexchange";
enum class ErrorCode : std::int64_t {
    cancelled = 3,
};

}  // namespace outside::credentialexchange

class _HZAgentCredentialExchangeListenerProxy;
class JWXAuthorizationRemotePresenter;

class HZCredentialExportManager : public std::enable_shared_from_this<HZCredentialExportManager> {
public:
    // What the export must look like. Equal, and hashed, by the version; in JSON the one member
    // "formatVersion" holding the version's object form (other members are ignored).
    struct ExportOptions {
        HZExportedCredentialData::FormatVersion formatVersion;

        outside::Result<std::string> encodeJSON() const;
        static outside::Result<ExportOptions> decodeJSON(std::string_view json);
        friend bool operator==(const ExportOptions&, const ExportOptions&) = default;
    };
    using PresentationAnchorProvider = std::function<std::optional<outside::credentialexchange::PresentationAnchor>()>;

    using Proxy = _HZAgentCredentialExchangeListenerProxy;

    // Over the window the provider gives at each request (none: the export fails with 1008).
    // Each makes the manager's client proxy to the agent, in exporter mode.
    static std::shared_ptr<HZCredentialExportManager> make(PresentationAnchorProvider presentationAnchorProvider);
    // Over a window the host owns: held weakly, so a request after the window is gone fails
    // with 1008.
    static std::shared_ptr<HZCredentialExportManager> make(std::weak_ptr<const outside::credentialexchange::PresentationAnchor> presentationAnchor);
    ~HZCredentialExportManager();

    // `providerIdentifier`: the bundle identifier of the caller's credential provider extension
    // to export from, or none when the app has one.
    void requestExport(std::optional<std::string> providerIdentifier, std::function<void(outside::Result<ExportOptions>)> completion);
    // Hands the data over to the destination of the latest request (1004 without one).
    void exportCredentials(HZExportedCredentialData data, std::function<void(outside::Status)> completion);
    // Asks the picker of the latest request to end; a waiting request then reports what the
    // picker reports. Before any request it does nothing.
    void cancel();

private:
    HZCredentialExportManager();
    // On the main queue.
    std::optional<outside::credentialexchange::PresentationAnchor> window() const;
    // The rest of a request, once the window is known.
    void requestExportWithWindow(std::optional<outside::credentialexchange::PresentationAnchor> anchor,
                                 std::optional<std::string> providerIdentifier, std::function<void(outside::Result<ExportOptions>)> done);

    // Kept for the manager's life; invalidated when a request fails.
    std::shared_ptr<Proxy> proxy_;
    std::weak_ptr<const outside::credentialexchange::PresentationAnchor> presentationAnchor_;
    PresentationAnchorProvider presentationAnchorProvider_;
    // The presenter of the latest request, replaced by each; guarded by the lock, which is never
    // held across a wait.
    std::mutex presenterLock_;
    std::shared_ptr<JWXAuthorizationRemotePresenter> remotePresenter_;
};

template <>
struct std::hash<HZCredentialExportManager::ExportOptions> {
    std::size_t operator()(const HZCredentialExportManager::ExportOptions& options) const {
        return std::hash<std::string_view>{}(options.formatVersion.rawValue());
    }
};
