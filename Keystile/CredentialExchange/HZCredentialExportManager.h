// One export of credentials to another credential manager through the system's exchange
// service: requestExport() asks the service to start an export (the user picks the receiving
// app there) and gives the agreed format version; exportCredentials() then hands over the data.
//
// There is no system exchange service on Linux. A host that has one installs it as the
// process's ExportAgent; without an agent every export fails with `notAvailable`, so the data
// never leaves the process by accident.
//
// Queue contract: made and called on the main queue; completions run on the main queue, each
// exactly once. The agent may answer on any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Keystile/CredentialExchange/HZExportedCredentialData.h"

namespace outside::credentialexchange {

// The window an exchange interface is shown over, named as desktop portals name a parent
// window ("x11:<hex id>", "wayland:<handle>"); a headless host may use any stable text.
using PresentationAnchor = std::string;

inline constexpr std::string_view errorDomain = "outside.credentialexchange";
enum class ErrorCode : std::int64_t {
    notAvailable = 1,  // no exchange service in this process
    notRequested = 2,  // exportCredentials without a successful requestExport
    cancelled = 3,     // the session was cancelled before the step ended
};

// The system's exchange service as the export manager sees it.
class ExportAgent {
public:
    virtual ~ExportAgent() = default;
    virtual void requestExport(const std::optional<PresentationAnchor>& anchor, const std::optional<std::string>& providerIdentifier,
                               std::function<void(Result<HZExportedCredentialDataFormatVersion>)> completion) = 0;
    virtual void exportCredentials(const HZExportedCredentialData& data, std::function<void(Status)> completion) = 0;
    // Ends the picker of a running request, if the agent shows one; nothing is awaited.
    virtual void cancel() {}
};

// The process's agent; null (the default) means none. Main queue.
void setExportAgent(std::shared_ptr<ExportAgent> agent);
std::shared_ptr<ExportAgent> exportAgent();

}  // namespace outside::credentialexchange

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

    static std::shared_ptr<HZCredentialExportManager> make(PresentationAnchorProvider presentationAnchorProvider);
    ~HZCredentialExportManager();

    // `providerIdentifier`: the app to export to, or none to let the user choose.
    void requestExport(std::optional<std::string> providerIdentifier, std::function<void(outside::Result<ExportOptions>)> completion);
    void exportCredentials(HZExportedCredentialData data, std::function<void(outside::Status)> completion);
    // Ends the session: a step still running reports `cancelled`, later steps fail the same way.
    void cancel();
    bool isCancelled() const { return cancelled_; }

private:
    explicit HZCredentialExportManager(PresentationAnchorProvider provider);

    PresentationAnchorProvider presentationAnchorProvider_;
    // The agent that accepted requestExport; exportCredentials goes to the same one.
    std::shared_ptr<outside::credentialexchange::ExportAgent> agent_;
    bool cancelled_ = false;
};

template <>
struct std::hash<HZCredentialExportManager::ExportOptions> {
    std::size_t operator()(const HZCredentialExportManager::ExportOptions& options) const {
        return std::hash<std::string_view>{}(options.formatVersion.rawValue());
    }
};
