#include "Keyminder/AgentSettingsRequests.h"

#include <span>
#include <string>

#include "Keyminder/UnconfinedHelper.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/URLSchemeHandlerRegistry.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

namespace outside::keyminder {

// Named, so that its pieces stand apart from the other helpers' built beside them.
namespace settings_opener {

constexpr const char* kOpenerDomain = "com.zantic.Keyminder.PasswordManagerOpener";
// A request is its number and the page; the answer repeats the number, then '+' for opened or
// '!' and the reason.
constexpr std::size_t kNumberLength = sizeof(std::uint64_t);
constexpr std::size_t kMaxMessage = 1024;

Error openerError(std::string text) { return Error::withDescription(kOpenerDomain, 1, std::move(text)); }

Status sendText(const ipc::SeqPacketSocket& channel, const std::string& text) {
    return channel.send(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), {});
}

std::string_view resourceOf(PasswordManagerSettingsPage page) {
    return page == PasswordManagerSettingsPage::verificationCodes ? KRTPasswordManagerResourceVerificationCodes
                                                                  : KRTPasswordManagerResourcePasswordOptions;
}

}  // namespace settings_opener

namespace so = settings_opener;

std::optional<Error> openPasswordManagerSettingsPage(PasswordManagerSettingsPage page) {
    const auto url =
        KRTPasswordManagerURL::passwordManagerURLWithParameters({{std::string(KRTPasswordManagerURLResourceKey), std::string(so::resourceOf(page))}});
    auto handler = desktop::URLSchemeHandlerRegistry::shared()->defaultApplication(url.scheme());
    if (!handler) return handler.error();
    desktop::OpenConfiguration configuration;
    // Libraries inserted into every program, library search path, and auditing libraries.
    configuration.environment = {{"LD_AUDIT", ""}, {"LD_LIBRARY_PATH", ""}, {"LD_PRELOAD", ""}};
    desktop::Workspace::shared()->openURLWithConfiguration(url.absoluteString(), configuration);
    return std::nullopt;
}

JWXAgentListener::SettingsRequests makeAgentSettingsRequests(PasswordManagerSettingsOpener open) {
    JWXAgentListener::SettingsRequests requests;
    auto opening = [open](PasswordManagerSettingsPage page) {
        return [open, page](const std::string&, JWXAgentListener::SettingsRequests::OpenCompletion completion) {
            dispatch::Queue::main()->async([open, page, completion = std::move(completion)] {
                auto error = open ? open(page) : std::optional<Error>(so::openerError("The agent cannot open the password manager"));
                completion(std::move(error));
            });
        };
    };
    requests.openCredentialProviderAppSettings = opening(PasswordManagerSettingsPage::autoFillOptions);
    requests.openVerificationCodeAppSettings = opening(PasswordManagerSettingsPage::verificationCodes);
    requests.requestToTurnOnCredentialProviderExtension = [open](const std::string& callerExecutable, std::function<void(bool)> completion) {
        auto answer = [completion = std::move(completion)](bool isOn) { dispatch::Queue::main()->async([completion, isOn] { completion(isOn); }); };
        const auto caller = desktop::ApplicationRegistry::shared()->recordForExecutable(callerExecutable);
        if (!caller) return answer(false);  // nobody the registry knows: nothing changes
        if (caller->bundleIdentifier == KRTTallykeepAppBundleIdentifier) {
            // A setting forced by a managed configuration is left as it is.
            dispatch::Queue::main()->async([answer] {
                auto manager = XJAutoFillFeatureManager::sharedFeatureManager();
                if (manager->isUserAllowedToTogglePasswordAutoFillEnabledState()) manager->setShouldAutoFillVorerodidFromZanticTallykeep(true);
                answer(manager->shouldAutoFillVorerodidFromZanticTallykeep());
            });
            return;
        }
        XJCredentialProviderExtensionManager::sharedManager()->getAllExtensionsForContainingApp(
            caller->applicationIdentifier(), [open, answer](XJCredentialProviderExtensionManager::ExtensionList extensions) {
                for (const auto& extension : extensions)
                    if (extension && XJCredentialProviderExtensionManager::extensionIsEnabled(*extension)) return answer(true);
                if (!extensions.empty() && open) {
                    dispatch::Queue::main()->async([open] { open(PasswordManagerSettingsPage::autoFillOptions); });
                }
                answer(false);
            });
    };
    return requests;
}

namespace settings_opener {

[[noreturn]] void serve(int socket) {
    const ipc::SeqPacketSocket channel{OwnedFd(socket)};
    for (;;) {
        auto received = channel.receive(kMaxMessage, 0);
        if (!received || received->endOfStream) ::_exit(0);
        if (received->truncated || received->bytes.size() != kNumberLength + 1) continue;
        const std::string number(received->bytes.begin(), received->bytes.begin() + kNumberLength);
        const auto byte = received->bytes[kNumberLength];
        // Only the two pages: nothing else is opened for the agent.
        if (byte != std::uint8_t(PasswordManagerSettingsPage::autoFillOptions) && byte != std::uint8_t(PasswordManagerSettingsPage::verificationCodes)) {
            if (!sendText(channel, number + "!No such page")) ::_exit(0);
            continue;
        }
        auto error = openPasswordManagerSettingsPage(PasswordManagerSettingsPage(byte));
        if (!sendText(channel, number + (error ? "!" + error->localizedDescription() : std::string("+")))) ::_exit(0);
    }
}

}  // namespace settings_opener

Result<std::shared_ptr<PasswordManagerOpener>> PasswordManagerOpener::spawn() {
    auto helper = forkUnconfinedHelper([](int socket) { so::serve(socket); }, so::kOpenerDomain);
    if (!helper) return helper.error();
    ipc::SeqPacketSocket channel(std::move(helper->socket));
    if (auto bounded = channel.setReceiveTimeout(std::chrono::microseconds(kAnswerTimeout).count()); !bounded) return bounded.error();
    return std::shared_ptr<PasswordManagerOpener>(new PasswordManagerOpener(std::move(channel), helper->child));
}

PasswordManagerOpener::~PasswordManagerOpener() {
    channel_ = ipc::SeqPacketSocket();
    reapUnconfinedHelper(child_, std::chrono::seconds(2));
}

std::optional<Error> PasswordManagerOpener::open(PasswordManagerSettingsPage page) {
    std::lock_guard lock(mutex_);
    const std::uint64_t number = ++requests_;
    const std::string tag(reinterpret_cast<const char*>(&number), so::kNumberLength);
    if (!so::sendText(channel_, tag + char(page))) return so::openerError("The opener is gone");
    for (;;) {
        auto received = channel_.receive(so::kMaxMessage, 0);
        if (!received) return so::openerError("The opener did not answer in time");
        if (received->endOfStream) return so::openerError("The opener is gone");
        const std::string answer(received->bytes.begin(), received->bytes.end());
        if (answer.size() <= so::kNumberLength || answer.compare(0, so::kNumberLength, tag) != 0) continue;  // a late answer
        if (answer[so::kNumberLength] == '+') return std::nullopt;
        return so::openerError(answer.substr(so::kNumberLength + 1));
    }
}

}  // namespace outside::keyminder
