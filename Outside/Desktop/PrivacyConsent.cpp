#include "Outside/Desktop/PrivacyConsent.h"

#include <cerrno>
#include <span>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Log/Log.h"

namespace outside::desktop {

namespace {

constexpr std::size_t kMaxFileBytes = 1u << 20;

const log::Handle& consentLog() {
    static const log::Handle handle("com.zantic.outside.Desktop", "privacy-consent");
    return handle;
}

// The decisions of the file: nothing when it does not exist, an error when it cannot be read
// or does not parse as an object of objects.
Result<Value::Dictionary> readDecisions(const std::filesystem::path& path) {
    auto data = readFile(path, kMaxFileBytes);
    if (!data) {
        if (data.error().is(kPOSIXErrorDomain, ENOENT)) return Value::Dictionary{};
        return data.error();
    }
    auto value = json::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()),
                              DecodeLimits{.maxDepth = 3, .maxInputBytes = kMaxFileBytes});
    if (!value) return value.error();
    const auto* services = value->asDictionary();
    if (!services) return Error::withDescription("com.zantic.outside.Desktop", EINVAL, "the consent file is not an object");
    for (const auto& [service, apps] : *services) {
        const auto* decisions = apps.asDictionary();
        if (!decisions) return Error::withDescription("com.zantic.outside.Desktop", EINVAL, "a service's decisions are not an object");
        for (const auto& [app, granted] : *decisions)
            if (!granted.asBool()) return Error::withDescription("com.zantic.outside.Desktop", EINVAL, "a decision is not a Boolean");
    }
    return *services;
}

// Every store of the process writes under this lock, so two decisions never lose each other.
std::mutex& fileMutex() {
    static std::mutex mutex;
    return mutex;
}

Status recordDecision(const std::filesystem::path& path, const std::string& service, const std::string& applicationIdentifier,
                      bool granted) {
    std::lock_guard l(fileMutex());
    auto decisions = readDecisions(path);
    if (!decisions) return decisions.error();
    auto& apps = (*decisions)[service];
    Value::Dictionary byApp = apps.asDictionary() ? *apps.asDictionary() : Value::Dictionary{};
    byApp[applicationIdentifier] = Value(granted);
    apps = Value(std::move(byApp));
    auto text = json::encode(Value(std::move(*decisions)), true);
    if (!text) return text.error();
    if (auto made = createDirectories(path.parent_path()); !made) return made;
    return writeFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
}

}  // namespace

std::shared_ptr<PrivacyConsentStore> PrivacyConsentStore::shared() {
    static const std::shared_ptr<PrivacyConsentStore> store(new PrivacyConsentStore());
    return store;
}

std::filesystem::path PrivacyConsentStore::file() const {
    return file_ ? *file_ : xdg::dataHome() / "lumora" / "privacy-consent.json";
}

void PrivacyConsentStore::setPrompt(Prompt prompt) {
    std::lock_guard l(mutex_);
    prompt_ = std::move(prompt);
}

PrivacyConsentDecision PrivacyConsentStore::decision(const std::string& service, const std::string& applicationIdentifier) const {
    auto decisions = readDecisions(file());
    if (!decisions) {
        consentLog().error("Unreadable consent file {}: {}", {log::Pub(file().string()), log::Pub(decisions.error().debugDescription())});
        return PrivacyConsentDecision::undecided;
    }
    auto apps = decisions->find(service);
    if (apps == decisions->end()) return PrivacyConsentDecision::undecided;
    const auto& byApp = *apps->second.asDictionary();
    auto found = byApp.find(applicationIdentifier);
    if (found == byApp.end()) return PrivacyConsentDecision::undecided;
    return *found->second.asBool() ? PrivacyConsentDecision::granted : PrivacyConsentDecision::denied;
}

void PrivacyConsentStore::requestAccess(const std::string& service, const std::string& applicationIdentifier,
                                        std::function<void(bool granted)> completion) {
    const auto made = decision(service, applicationIdentifier);
    if (made != PrivacyConsentDecision::undecided) return completion(made == PrivacyConsentDecision::granted);
    Prompt prompt;
    {
        std::lock_guard l(mutex_);
        prompt = prompt_;
    }
    if (!prompt) {
        consentLog().info("No consent prompt is installed; {} is not granted {} for now", {log::Pub(applicationIdentifier), log::Pub(service)});
        return completion(false);
    }
    prompt(service, applicationIdentifier, [path = file(), service, applicationIdentifier, completion = std::move(completion)](bool granted) {
        if (auto kept = recordDecision(path, service, applicationIdentifier, granted); !kept)
            consentLog().error("Could not keep the consent decision: {}", {log::Pub(kept.error().debugDescription())});
        completion(granted);
    });
}

Status PrivacyConsentStore::record(const std::string& service, const std::string& applicationIdentifier, bool granted) {
    return recordDecision(file(), service, applicationIdentifier, granted);
}

}  // namespace outside::desktop
