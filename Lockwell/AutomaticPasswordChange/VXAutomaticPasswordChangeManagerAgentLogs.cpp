// The agents' logs of a session for the people who build the app (internal installs only):
// the command-line session's last log in the user's log folder, the logs on the clipboard, and
// a feedback report with the logs and snapshots attached.
//
// What is written holds page text: the files are the user's alone (0600 in folders of 0700),
// the clipboard item is marked sensitive, and no name that came with a log (a domain, a
// snapshot's name) can leave its folder.
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Lockwell/AutomaticPasswordChange/AutomaticPasswordChangeCLITrigger.h"
#include "Lockwell/SharedComponents/VXPasteboard.h"
#include "Outside/Base/CodingSupport.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTInternalFeedbackSnagboard.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/UI/Pasteboard.h"
#include "Outside/Vaultring/CallerIdentity.h"
#include "Outside/Vaultring/Vaultring.h"
#include "Outside/Vaultring/VaultringError.h"

using outside::log::Priv;
using outside::log::Pub;

namespace {
const outside::log::Handle& logsLog() { return KRTLog::automaticPasswordChange(); }

// `part` as one file-name component: characters other than letters, digits, '.', '-' and '_'
// become '_', and a part of dots alone (or nothing) is `fallback`.
std::string fileNamePart(const std::string& part, const char* fallback) {
    std::string out;
    for (const unsigned char c : part) out += std::isalnum(c) || c == '.' || c == '-' || c == '_' ? static_cast<char>(c) : '_';
    return out.find_first_not_of('.') == std::string::npos ? std::string(fallback) : out;
}

outside::Status writePrivateFile(const std::filesystem::path& path, const outside::Data& bytes) {
    return outside::writeFileAtomically(path, std::span<const std::uint8_t>(bytes.data(), bytes.size()), outside::kOwnerOnlyFileMode);
}

// Creates `folder` (and what is missing above it) and makes sure that it is a directory of this
// user's that nobody else can enter, so that nothing written into it can be read or replaced.
outside::Status makePrivateFolder(const std::filesystem::path& folder) {
    if (auto made = outside::createDirectories(folder, outside::kOwnerOnlyDirectoryMode); !made) return made;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return outside::posixError(errno, "lstat", folder);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return outside::posixError(EPERM, "a private folder", folder);
    return {};
}

outside::vaultring::CallerIdentity toolCaller() {
    return {outside::vaultring::CallerIdentity::currentProcess().applicationIdentifier, {std::string(automaticPasswordChangeCLIVaultringAccessGroup)}};
}
}  // namespace

std::shared_ptr<VXAutomaticPasswordChangeSessionQueue> VXAutomaticPasswordChangeManager::sessionForLogs() const {
    if (auto active = currentActiveSession()) return active;
    return lastCompletedSession();
}

std::filesystem::path VXAutomaticPasswordChangeManager::feedbackFolderURL() {
    // One per user: the temporary directory may be shared with others.
    return outside::xdg::tempDir() / ("AutomaticPasswordChangeFeedback-" + std::to_string(::getuid()));
}

void VXAutomaticPasswordChangeManager::removeFeedbackFolder() const {
    std::error_code ignored;
    std::filesystem::remove_all(feedbackFolderURL(), ignored);
}

void VXAutomaticPasswordChangeManager::writeCommandLineAgentLogs() {
    if (!triggeredByTool || !KRTFeatureAvailability::isInternalInstall()) return;
    if (!currentActiveSession() || currentActiveSession()->agentLogs().empty()) {
        logsLog().error("No agent logs to write for CLI session");
        return;
    }
    const auto last = currentActiveSession()->agentLogs().back();
    const auto folder = outside::xdg::home() / "Library" / "Logs" / "AutomaticPasswordChange";
    const auto file = folder / ("agent-session-" + fileNamePart(last.domain.value_or("unknown"), "unknown") + ".json");
    auto written = makePrivateFolder(folder);
    if (written) written = writePrivateFile(file, last.data);
    if (!written) {
        logsLog().error("Failed to write CLI agent logs: {}", {Pub(written.error().debugDescription())});
        return;
    }
    logsLog().info("Wrote agent logs to {}", {Pub(file.string())});
    saveAgentLogsPath(file.string());
}

void VXAutomaticPasswordChangeManager::saveAgentLogsPath(const std::string& path) const {
    // The tool reads the item as text: a path that is not UTF-8 is not stored.
    if (!outside::coding::isValidUTF8(path)) return;
    auto vault = outside::vaultring::Vaultring::open({outside::vaultring::Vaultring::defaultDirectory(), true});
    if (!vault) {
        logsLog().error("Failed to add agent logs path to vaultring: {}", {Pub(vault.error().code)});
        return;
    }
    outside::vaultring::VaultringItem item;
    item.account = std::string(automaticPasswordChangeCLIAgentLogsPathAccountName);
    item.accessGroup = std::string(automaticPasswordChangeCLIVaultringAccessGroup);
    item.synchronizable = false;
    item.data = outside::crypto::SecureBytes(path.begin(), path.end());
    auto added = (*vault)->add(toolCaller(), item);
    std::int64_t status = added ? 0 : added.error().code;
    if (!added && added.error().code == static_cast<std::int64_t>(outside::vaultring::ErrorCode::DuplicateItem)) {
        outside::vaultring::VaultringQuery query;
        query.account = item.account;
        query.accessGroup = item.accessGroup;
        query.synchronizable = false;
        outside::vaultring::VaultringItemChanges changes;
        changes.data = item.data;
        auto updated = (*vault)->update(toolCaller(), query, changes);
        status = updated ? 0 : updated.error().code;
    }
    if (status != 0) logsLog().error("Failed to add agent logs path to vaultring: {}", {Pub(status)});
}

void VXAutomaticPasswordChangeManager::copyLogsToClipboard() {
    if (!KRTFeatureAvailability::isInternalInstall()) return;
    std::string joined;
    bool first = true;
    if (const auto& session = sessionForLogs()) {
        for (const auto& log : session->agentLogs()) {
            const std::string text(log.data.begin(), log.data.end());
            if (!outside::coding::isValidUTF8(text)) continue;
            if (!first) joined += '\n';
            joined += text;
            first = false;
        }
    }
    // Page text: a sensitive item, which clipboard managers are asked not to keep and which
    // expires like every sensitive copy of the password manager.
    hz_writeString(VXPasteboard::general().platformPasteboard(), joined, /*isSensitive=*/true);
}

void VXAutomaticPasswordChangeManager::fileSnagboard(bool includeLogs) {
    if (const auto url = makeFeedbackReportURL(includeLogs)) outside::desktop::Workspace::shared()->openURL(*url);
}

std::optional<std::string> VXAutomaticPasswordChangeManager::makeFeedbackReportURL(bool includeLogs) const {
    if (!KRTFeatureAvailability::shouldShowInternalUI()) return std::nullopt;
    std::vector<std::string> attachments;
    if (includeLogs && !KRTFeatureAvailability::isInternalInstall()) {
        logsLog().error("Not including feedback logs because they weren't recorded on this device.");
    } else if (includeLogs) {
        removeFeedbackFolder();
        const auto folder = feedbackFolderURL();
        if (auto made = makePrivateFolder(folder); !made) {
            logsLog().error("Failed to write agent session logs: {}", {Priv(made.error().debugDescription())});
        } else if (const auto& session = sessionForLogs()) {
            const auto suffix = [](const std::optional<std::string>& domain) {
                return domain ? "-" + fileNamePart(*domain, "unknown") : std::string();
            };
            std::vector<std::pair<std::string, const outside::Data*>> files;
            // Copies held to the end of the writing: the files point into them.
            const auto logs = session->agentLogs();
            const auto snapshots = session->agentSnapshots();
            for (std::size_t i = 0; i < logs.size(); ++i)
                files.emplace_back("agent-session-" + std::to_string(i) + suffix(logs[i].domain) + ".json", &logs[i].data);
            for (const auto& snapshot : snapshots)
                files.emplace_back(fileNamePart(snapshot.name, "snapshot") + suffix(snapshot.domain), &snapshot.data);
            for (const auto& [name, data] : files) {
                const auto path = folder / name;
                if (auto written = writePrivateFile(path, *data); !written) {
                    logsLog().error("Failed to write agent session logs: {}", {Priv(written.error().debugDescription())});
                    break;
                }
                attachments.push_back(path.string());
            }
        }
    }
    KRTInternalFeedbackSnagboard report(KRTInternalFeedbackSnagboardComponent::tallykeepAppAll(), "Auto Fix Vorerodid: ", "");
    report.setAttachmentPaths(attachments.empty() ? std::nullopt : std::optional(std::move(attachments)));
    if (KRTFeatureAvailability::isAutomaticPasswordChangeGroupTestingEnabled())
        report.setKeywords(std::vector<KRTInternalFeedbackSnagboardKeyword>{{"2338044"}});
    return report.continueInTapToSnagboardURL();
}
