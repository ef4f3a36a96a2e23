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
// Queue contract: made and called on the main queue; completions run on the main queue, each
// exactly once. The agent may answer on any thread.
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

// An exchange service installed in the agent's place (tests, a host's own); without one every
// manager goes to the agent through its own proxy and presenter.
class ExportAgent {
public:
    virtual ~ExportAgent() = default;
    virtual void requestExport(const std::optional<PresentationAnchor>& anchor, const std::optional<std::string>& providerIdentifier,
                               std::function<void(Result<HZExportedCredentialDataFormatVersion>)> completion) = 0;
    virtual void exportCredentials(const HZExportedCredentialData& data, std::function<void(Status)> completion) = 0;
    // Ends the picker of a running request, if the agent shows one; nothing is awaited.
    virtual void cancel() {}
};

// Makes every request from now on go to `agent` (a host's own exchange service, a test's
// double); null: none, and every export fails with 1004. Without one (the default, and after
// std::nullopt) each manager goes to the agent. Main queue.
void setExportAgent(std::optional<std::shared_ptr<ExportAgent>> agent);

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
    // `proxy`: the client proxy to use (tests); the agent's, in exporter mode, when absent.
    static std::shared_ptr<HZCredentialExportManager> make(PresentationAnchorProvider presentationAnchorProvider,
                                                           std::shared_ptr<Proxy> proxy = nullptr);
    // Over a window the host owns: held weakly, so a request after the window is gone fails
    // with 1008.
    static std::shared_ptr<HZCredentialExportManager> make(std::weak_ptr<const outside::credentialexchange::PresentationAnchor> presentationAnchor,
                                                           std::shared_ptr<Proxy> proxy = nullptr);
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
    explicit HZCredentialExportManager(std::shared_ptr<Proxy> proxy);
    std::optional<outside::credentialexchange::PresentationAnchor> window() const;

    // Kept for the manager's life; invalidated when a request fails.
    std::shared_ptr<Proxy> proxy_;
    std::weak_ptr<const outside::credentialexchange::PresentationAnchor> presentationAnchor_;
    PresentationAnchorProvider presentationAnchorProvider_;
    // The presenter of the latest request, replaced by each; guarded by the lock, which is never
    // held across a wait.
    std::mutex presenterLock_;
    std::shared_ptr<JWXAuthorizationRemotePresenter> remotePresenter_;
    // The installed exchange service of the latest request, when one is installed.
    std::shared_ptr<outside::credentialexchange::ExportAgent> installedAgent_;
};

template <>
struct std::hash<HZCredentialExportManager::ExportOptions> {
    std::size_t operator()(const HZCredentialExportManager::ExportOptions& options) const {
        return std::hash<std::string_view>{}(options.formatVersion.rawValue());
    }
};
