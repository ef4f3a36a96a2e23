#include "Keystile/CredentialExchange/HZCredentialExportManager.h"

#include <atomic>
#include <mutex>

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::credentialexchange {
namespace {
std::mutex agentMutex;
std::shared_ptr<ExportAgent>& installedAgent() {
    static std::shared_ptr<ExportAgent> agent;
    return agent;
}

Error makeError(ErrorCode code, std::string description) {
    return Error::withDescription(std::string(errorDomain), static_cast<std::int64_t>(code), std::move(description));
}
}  // namespace

void setExportAgent(std::shared_ptr<ExportAgent> agent) {
    std::lock_guard lock(agentMutex);
    installedAgent() = std::move(agent);
}

std::shared_ptr<ExportAgent> exportAgent() {
    std::lock_guard lock(agentMutex);
    return installedAgent();
}

}  // namespace outside::credentialexchange

using namespace outside::credentialexchange;

namespace {
// Wraps a completion so that it runs once, on the main queue, whichever thread answers.
template <typename T>
std::function<void(T)> onMainOnce(std::function<void(T)> completion) {
    auto called = std::make_shared<std::atomic<bool>>(false);
    return [completion = std::move(completion), called](T value) {
        if (called->exchange(true)) return;
        outside::dispatch::Queue::main()->async([completion, value = std::move(value)]() mutable {
            if (completion) completion(std::move(value));
        });
    };
}
}  // namespace

HZCredentialExportManager::HZCredentialExportManager(PresentationAnchorProvider provider)
    : presentationAnchorProvider_(std::move(provider)) {}

HZCredentialExportManager::~HZCredentialExportManager() = default;

std::shared_ptr<HZCredentialExportManager> HZCredentialExportManager::make(PresentationAnchorProvider presentationAnchorProvider) {
    return std::shared_ptr<HZCredentialExportManager>(new HZCredentialExportManager(std::move(presentationAnchorProvider)));
}

void HZCredentialExportManager::requestExport(std::optional<std::string> providerIdentifier,
                                              std::function<void(outside::Result<ExportOptions>)> completion) {
    auto done = onMainOnce<outside::Result<ExportOptions>>(std::move(completion));
    if (cancelled_) {
        done(makeError(ErrorCode::cancelled, "The export was cancelled."));
        return;
    }
    auto agent = exportAgent();
    if (!agent) {
        done(makeError(ErrorCode::notAvailable, "No credential exchange service is available on this system."));
        return;
    }
    std::optional<PresentationAnchor> anchor = presentationAnchorProvider_ ? presentationAnchorProvider_() : std::nullopt;
    std::weak_ptr<HZCredentialExportManager> weak = weak_from_this();
    // The agent is held weakly here: an agent that keeps the completion must not keep itself.
    std::weak_ptr<ExportAgent> weakAgent = agent;
    agent->requestExport(anchor, providerIdentifier,
                         [weak, weakAgent, done](outside::Result<HZExportedCredentialDataFormatVersion> result) {
                             // The answer may come on another thread: the session's state is
                             // touched on the main queue only.
                             outside::dispatch::Queue::main()->async([weak, weakAgent, done, result = std::move(result)] {
                                 auto self = weak.lock();
                                 if (!self || self->cancelled_) {
                                     done(makeError(ErrorCode::cancelled, "The export was cancelled."));
                                     return;
                                 }
                                 if (!result) {
                                     done(result.error());
                                     return;
                                 }
                                 self->agent_ = weakAgent.lock();
                                 if (!self->agent_) {
                                     done(makeError(ErrorCode::notAvailable, "The credential exchange service went away."));
                                     return;
                                 }
                                 done(ExportOptions{*result});
                             });
                         });
}

void HZCredentialExportManager::exportCredentials(HZExportedCredentialData data, std::function<void(outside::Status)> completion) {
    auto done = onMainOnce<outside::Status>(std::move(completion));
    if (cancelled_) {
        done(makeError(ErrorCode::cancelled, "The export was cancelled."));
        return;
    }
    if (!agent_) {
        done(makeError(ErrorCode::notRequested, "The export was not started."));
        return;
    }
    std::weak_ptr<HZCredentialExportManager> weak = weak_from_this();
    auto agent = std::exchange(agent_, nullptr);  // one hand-over per requested export
    agent->exportCredentials(data, [weak, done](outside::Status status) {
        outside::dispatch::Queue::main()->async([weak, done, status = std::move(status)] {
            auto self = weak.lock();
            if (self && self->cancelled_) {
                done(makeError(ErrorCode::cancelled, "The export was cancelled."));
                return;
            }
            done(status);
        });
    });
}

void HZCredentialExportManager::cancel() {
    cancelled_ = true;
    agent_.reset();
    if (auto agent = exportAgent()) agent->cancel();
}

outside::Result<std::string> HZCredentialExportManager::ExportOptions::encodeJSON() const {
    const std::string raw(formatVersion.rawValue());
    const auto dot = raw.find('.');
    const outside::Value version(outside::Value::Dictionary{{"major", outside::Value(std::int64_t(std::stoll(raw.substr(0, dot))))},
                                                            {"minor", outside::Value(std::int64_t(std::stoll(raw.substr(dot + 1))))}});
    return outside::json::encode(outside::Value(outside::Value::Dictionary{{"formatVersion", version}}));
}

outside::Result<HZCredentialExportManager::ExportOptions> HZCredentialExportManager::ExportOptions::decodeJSON(std::string_view json) {
    using Code = HZExchangeDecodingErrorCode;
    auto fail = [](Code code, std::string description) {
        return outside::Error::withDescription(std::string(HZExchangeDecodingErrorDomain), static_cast<std::int64_t>(code), std::move(description));
    };
    auto value = outside::json::decode(json);
    if (!value) return fail(Code::dataCorrupted, value.error().localizedDescription());
    const auto* version = value->asDictionary() ? value->find("formatVersion") : nullptr;
    if (!version) return fail(Code::keyNotFound, "formatVersion");
    if (!version->asDictionary()) return fail(Code::typeMismatch, "formatVersion");
    std::optional<std::int64_t> numbers[2];
    const char* names[2] = {"major", "minor"};
    for (int i = 0; i < 2; ++i) {
        const auto* number = version->find(names[i]);
        if (!number) return fail(Code::keyNotFound, names[i]);
        numbers[i] = number->asInt64();
        if (!numbers[i]) return fail(Code::typeMismatch, names[i]);
    }
    const std::string text = std::to_string(*numbers[0]) + "." + std::to_string(*numbers[1]);
    auto known = HZExportedCredentialData::FormatVersion::fromRawValue(text);
    if (!known) return fail(Code::dataCorrupted, "Unrecognized version " + text);
    return ExportOptions{*known};
}
