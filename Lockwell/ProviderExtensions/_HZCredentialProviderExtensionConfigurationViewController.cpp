#include "Lockwell/ProviderExtensions/_HZCredentialProviderExtensionConfigurationViewController.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

#include "Outside/Dispatch/Queue.h"

extern char** environ;

std::shared_ptr<_HZCredentialProviderExtensionConfigurationViewController> _HZCredentialProviderExtensionConfigurationViewController::initWithExtension(
    outside::desktop::ExtensionPtr extension) {
    return std::shared_ptr<_HZCredentialProviderExtensionConfigurationViewController>(
        new _HZCredentialProviderExtensionConfigurationViewController(std::move(extension)));
}

void _HZCredentialProviderExtensionConfigurationViewController::beginConfiguringExtension() {
    auto weak = weak_from_this();
    auto finishOnMain = [weak] {
        outside::dispatch::Queue::main()->async([weak] {
            if (auto self = weak.lock()) self->finish();
        });
    };
    const auto executable = extension_ ? extension_->record().executable : std::filesystem::path();
    if (executable.empty()) {
        finishOnMain();
        return;
    }
    std::string program = executable.string();
    std::string option = "--configure-credential-provider";
    char* argv[] = {program.data(), option.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
        finishOnMain();
        return;
    }
    // The extension's interface is its own program; it is done when that program ends.
    std::thread([pid, finishOnMain] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        finishOnMain();
    }).detach();
}

void _HZCredentialProviderExtensionConfigurationViewController::finish() {
    if (auto delegate = delegate_.lock()) delegate->credentialProviderExtensionConfigurationViewControllerDidFinish(*this, [] {});
}
