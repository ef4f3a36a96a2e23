/*
 * Runs an export as a chain of callbacks. requestExport() wraps the caller's completion, finds the
 * window on the main queue and passes both to requestExportWithWindow(), which asks the agent
 * proxy for an endpoint and gives that endpoint to a presenter showing the picker. The picker
 * answers with a version text that becomes ExportOptions. exportCredentials() then sends the
 * encoded data through the same proxy_, so it belongs after a request that succeeded. The two
 * calls share that proxy, while cancel() shares the latest presenter with requests under
 * presenterLock_.
 */
#include "Keystile/CredentialExchange/HZCredentialExportManager.h"

#include <atomic>
#include <mutex>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/CredentialExchange/HZAgentCredentialExchangeAgents.h"
#include "Keystile/CredentialExchange/HZAgentCredentialExchangeListenerProxy.h"
#include "Keystile/CredentialExchange/KRTSavedAccountStoreExtras.h"
#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationRemotePresenter.h"

using namespace outside::credentialexchange;
using HZAgentCredentialExchangeCoding::managerError;

namespace {
// Wraps a completion so that it runs once, on the main queue, whichever thread answers.
template <typename T>
std::function<void(T)> onMainOnce(std::function<void(T)> completion) {
    // The flag is shared because a std::function may be copied: each copy of the returned callback
    // must see the same flag, or two copies could each answer once.
    auto called = std::make_shared<std::atomic<bool>>(false);
    return [completion = std::move(completion), called](T value) {
        // exchange() gives back the old value, so the first answer reads false and goes on, and a
        // later one reads true and is dropped, even when two threads answer at the same moment.
        if (called->exchange(true)) return;
        outside::dispatch::Queue::main()->async([completion, value = std::move(value)]() mutable {
            if (completion) completion(std::move(value));
        });
    };
}

}  // namespace

HZCredentialExportManager::HZCredentialExportManager() : proxy_(std::make_shared<Proxy>(Proxy::Mode::exporter)) {}

HZCredentialExportManager::~HZCredentialExportManager() = default;

std::shared_ptr<HZCredentialExportManager> HZCredentialExportManager::make(PresentationAnchorProvider presentationAnchorProvider) {
    // Built with new because the constructor is private, out of reach of std::make_shared. A
    // shared_ptr must own the manager, since requestExport() calls shared_from_this().
    std::shared_ptr<HZCredentialExportManager> manager(new HZCredentialExportManager());
    manager->presentationAnchorProvider_ = std::move(presentationAnchorProvider);
    return manager;
}

std::shared_ptr<HZCredentialExportManager> HZCredentialExportManager::make(std::weak_ptr<const PresentationAnchor> presentationAnchor) {
    std::shared_ptr<HZCredentialExportManager> manager(new HZCredentialExportManager());
    manager->presentationAnchor_ = std::move(presentationAnchor);
    return manager;
}

std::optional<PresentationAnchor> HZCredentialExportManager::window() const {
    // A manager has either the weak window or the provider, depending on which make() built it. An
    // empty name counts as no window, so it ends in the same 1008 error as a window that is gone.
    std::optional<PresentationAnchor> anchor;
    if (auto window = presentationAnchor_.lock()) anchor = *window;
    else if (presentationAnchorProvider_) anchor = presentationAnchorProvider_();
    if (anchor && anchor->empty()) anchor.reset();
    return anchor;
}

void HZCredentialExportManager::requestExport(std::optional<std::string> providerIdentifier,
                                              std::function<void(outside::Result<ExportOptions>)> completion) {
    auto done = onMainOnce<outside::Result<ExportOptions>>(std::move(completion));
    // Only the window is looked up on the main queue; the request goes on from there without
    // waiting on it (the agent and the picker answer on their own queues).
    auto main = outside::dispatch::Queue::main();
    if (!main->isCurrent()) {
        // Holding self keeps the manager alive until the main queue gets to this block, even if
        // the caller lets go of it right after the call.
        main->async([self = shared_from_this(), providerIdentifier = std::move(providerIdentifier), done]() mutable {
            self->requestExportWithWindow(self->window(), std::move(providerIdentifier), std::move(done));
        });
        return;
    }
    requestExportWithWindow(window(), std::move(providerIdentifier), std::move(done));
}

void HZCredentialExportManager::requestExportWithWindow(std::optional<PresentationAnchor> anchor, std::optional<std::string> providerIdentifier,
                                                        std::function<void(outside::Result<ExportOptions>)> done) {
    if (!anchor) return done(managerError(HZAuthorizationErrorCode(1008), "Unable to get window for presenting export UI"));
    auto presenter = std::make_shared<JWXAuthorizationRemotePresenter>();
    {
        // The lock covers just the swap and is released before the agent is asked, so cancel() on
        // another queue finds either the previous presenter or this one and does not wait for the
        // request.
        std::lock_guard lock(presenterLock_);
        remotePresenter_ = presenter;
    }
    auto proxy = proxy_;
    auto presented = std::make_shared<const JWXPresentationAnchor>(JWXPresentationAnchor{*anchor, std::string()});
    // The callbacks hold the proxy, the presenter and the completion but not the manager, so a
    // request under way can still finish and answer after the manager is released.
    proxy->requestExportForCredentialProvider(providerIdentifier, [proxy, presenter, presented, done](std::optional<std::string> endpoint,
                                                                                                     std::optional<outside::Error> error) {
        // An error wins even if an endpoint came with it, and an answer with neither becomes the
        // plain failed error. The proxy is invalidated before done() so that a new request made
        // from the completion starts on a fresh connection.
        if (error || !endpoint) {
            proxy->invalidate();
            return done(error.value_or(managerError(HZAuthorizationErrorCode::failed)));
        }
        presenter->presentExportFlowWithWindow(presented, *endpoint, [proxy, done](std::optional<std::string> text, std::optional<outside::Error> error) {
            if (error) {
                proxy->invalidate();
                return done(*error);
            }
            // No text and an unknown text are treated alike: "1.0" gives a version, while "2.0" or
            // nothing is logged and fails the request.
            auto version = text ? HZExportedCredentialDataFormatVersion::fromRawValue(*text) : std::nullopt;
            if (!version) {
                KRTOSLogAuthorization().error("Received unexpected format version: {}", {outside::log::Pub(text.value_or("<nil>"))});
                proxy->invalidate();
                return done(managerError(HZAuthorizationErrorCode::failed, "Received unexpected export options."));
            }
            // The proxy is left connected on this path, because exportCredentials() continues the
            // same exchange over it.
            done(ExportOptions{*version});
        });
    });
}

void HZCredentialExportManager::exportCredentials(HZExportedCredentialData data, std::function<void(outside::Status)> completion) {
    auto done = onMainOnce<outside::Status>(std::move(completion));
    // The key material the conversion copied into the items goes once the data is written out
    // (or refused), whatever the outcome.
    auto wipe = [&data] {
        for (auto& account : data.accounts) hz_wipeKeyMaterial(account.items);
    };
    // The items of all accounts are counted together, so a document that has accounts but not one
    // item is refused before anything is encoded or sent.
    if (data.allItems().empty()) return done(managerError(HZAuthorizationErrorCode(1008), "No credentials selected for export."));
    auto text = data.encodeJSON();
    // Wiped before the result is looked at, so that a failed encoding leaves by the next line with
    // the items already cleared. It has to come after encodeJSON(), which still reads them.
    wipe();
    if (!text) return done(text.error());
    proxy_->continueExportWithCredentials(outside::Data(text->begin(), text->end()), [done](std::optional<outside::Error> error) {
        if (error) return done(HZAgentCredentialExchangeCoding::publicError(*error));
        done(outside::Status());
    });
}

void HZCredentialExportManager::cancel() {
    // The request is not completed here: its completion still waits for the presenter's own
    // answer.
    std::lock_guard lock(presenterLock_);
    if (remotePresenter_) remotePresenter_->cancelExportFlow();
}

outside::Result<std::string> HZCredentialExportManager::ExportOptions::encodeJSON() const {
    const std::string raw(formatVersion.rawValue());
    // Splits the version text at its dot: for "1.0" the dot is at 1, so "1" gives major 1 and "0"
    // gives minor 0.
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
    // Joins the numbers back into the text form to look the version up: major 1 and minor 0 make
    // "1.0", which is known, while 2 and 1 make "2.1" and fail as dataCorrupted.
    const std::string text = std::to_string(*numbers[0]) + "." + std::to_string(*numbers[1]);
    auto known = HZExportedCredentialData::FormatVersion::fromRawValue(text);
    if (!known) return fail(Code::dataCorrupted, "Unrecognized version " + text);
    return ExportOptions{*known};
}
