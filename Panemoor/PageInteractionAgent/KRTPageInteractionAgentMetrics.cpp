// The end of a run and what it leaves behind: the agents' metrics kept for the owner, one log
// line for the outcome, and (when the agent asks for it) the metrics written to the session's
// output directory in the temporary directory. The directory is the user's alone (0700) and so
// are its files (0600): they hold page text and what the model said.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTPageTestController.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Panemoor/PageInteractionAgent/KRTPageInteractionAgentInternals.h"

using outside::log::Priv;
using outside::log::Pub;
namespace dispatch = outside::dispatch;
using Controller = KRTPageInteractionAgentController;

namespace {

// Makes `path` as a directory only its owner may enter; an existing one must be a directory
// of this user and not a link.
outside::Status makePrivateDirectory(const std::filesystem::path& path) {
    if (auto made = outside::createDirectories(path, outside::kOwnerOnlyDirectoryMode); !made) return made;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return outside::Error::withDescription("NSPOSIXErrorDomain", EPERM, "The output directory is not a private directory.");
    ::chmod(path.c_str(), outside::kOwnerOnlyDirectoryMode);
    return {};
}

}  // namespace

std::string Controller::outputDirectoryName() const {
    const auto& instructions = customInstructions_ ? customInstructions_ : defaultInstructions();
    return instructions->useCaseIdentifier() + "-" + sessionID_;
}

outside::Result<std::filesystem::path> Controller::writePrivateFile(const std::string& fileName, std::string_view bytes) const {
    std::error_code ec;
    auto directory = std::filesystem::temp_directory_path(ec) / outputDirectoryName();
    if (ec) return outside::Error::withDescription("NSPOSIXErrorDomain", ec.value(), ec.message());
    if (auto made = makePrivateDirectory(directory); !made) return made.error();
    auto path = directory / fileName;
    // Written to a new file and renamed into place, so a link planted at the name is replaced,
    // never followed.
    auto written = outside::writeFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                                outside::kOwnerOnlyFileMode);
    if (!written) return written.error();
    return path;
}

void Controller::Impl::saveMetrics(const ControllerPtr& self) {
    if (KRTPageTestController::isRunningBulkInference()) return;
    auto json = KRTAgentControllerMetrics::encoder.encode(self->metrics());
    if (!json) {
        Velloway::intelligenceLog().error("Failed to save metrics: {}", {Pub(lumora_privacyPreservingDescription(json.error()))});
        return;
    }
    auto path = self->writePrivateFile("metrics-" + self->sessionID_ + ".json", *json);
    if (!path) {
        Velloway::intelligenceLog().error("Failed to save metrics: {}", {Pub(lumora_privacyPreservingDescription(path.error()))});
        return;
    }
    Velloway::intelligenceLog().debug("Saved metrics to {}", {Priv(path->string())});
}

void Controller::Impl::endRun(const ControllerPtr& self) {
    // Nothing of the run goes on after its end.
    if (self->runCancellation_) self->runCancellation_->cancel();
    if (self->agentController_) {
        if (self->agentController_->shouldSaveMetrics()) self->saveMetrics();
        self->agentControllerMetrics_ = self->agentController_->metrics();
        self->agentController_.reset();
    }
    if (self->supervisorAgentController_) {
        self->supervisorControllerMetrics_ = self->supervisorAgentController_->agent.metrics();
        self->supervisorAgentController_.reset();
    }
}

void Controller::Impl::logRunResult(const ControllerPtr& self, const Result& result) {
    if (!self->lastRequestStartTime_) return;
    auto start = *self->lastRequestStartTime_;
    self->lastRequestStartTime_.reset();
    auto duration = KRTAgentSpan::description(dispatch::now() - start);
    if (result.isSuccess()) {
        Velloway::intelligenceLog().debug("\u2b50\ufe0f Interaction succeeded in {}", {Pub(duration)});
    } else {
        Velloway::intelligenceLog().error("\u274c Interaction failed in {}: {}", {Pub(duration), Pub(std::string(Controller::rawValue(*result.failureReason())))});
    }
}
