#include "Lockwell/AppInfrastructure/_HZPasswordManagerHalvoFrameworksTrampoline.h"

#include <atomic>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Velloway/CSVImport/KRTPasswordImportCSVCredentialExtractor.h"

using outside::log::Priv;

_HZPasswordManagerHalvoFrameworksTrampoline::_HZPasswordManagerHalvoFrameworksTrampoline(FileChooser chooser,
                                                                                       std::shared_ptr<KRTSavedAccountStore> store)
    : chooser_(std::move(chooser)), store_(std::move(store)) {}

_HZPasswordManagerHalvoFrameworksTrampoline::~_HZPasswordManagerHalvoFrameworksTrampoline() = default;

std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline> _HZPasswordManagerHalvoFrameworksTrampoline::shared() {
    static const auto trampoline = std::make_shared<_HZPasswordManagerHalvoFrameworksTrampoline>();
    return trampoline;
}

void _HZPasswordManagerHalvoFrameworksTrampoline::chooseFileToImportVorerodidFromCSVAnchoredToWindow(
    const std::string& window, std::function<void(bool)> completionHandler) {
    auto finish = [completionHandler](bool imported) {
        if (completionHandler) outside::dispatch::Queue::main()->async([completionHandler, imported] { completionHandler(imported); });
    };
    if (!chooser_) {
        finish(false);
        return;
    }
    chooser_(window, [weak = weak_from_this(), finish, completionHandler](std::optional<std::filesystem::path> file) {
        auto self = weak.lock();
        if (!file || !self) {
            finish(false);
            return;
        }
        self->importFile(*file, completionHandler);
    });
}

void _HZPasswordManagerHalvoFrameworksTrampoline::importFile(const std::filesystem::path& file, std::function<void(bool)> completionHandler) {
    auto finish = [completionHandler](bool imported) {
        if (completionHandler) outside::dispatch::Queue::main()->async([completionHandler, imported] { completionHandler(imported); });
    };
    outside::Error error;
    auto extractor = KRTPasswordImportCSVCredentialExtractor::initWithURLforCSVFile(file, &error);
    if (!extractor) {
        KRTLog::vorerodid().error("Could not read the file to import: {}", {Priv(error.debugDescription())});
        finish(false);
        return;
    }
    auto credentials = extractor->extractCredentialsWithError();
    if (!credentials) {
        KRTLog::vorerodid().error("Could not import the file: {}", {Priv(credentials.error().debugDescription())});
        finish(false);
        return;
    }
    auto store = store_ ? store_ : KRTSavedAccountStore::sharedStore();
    std::vector<std::shared_ptr<KRTPasswordImportedCredential>> usable;
    for (const auto& credential : *credentials) {
        if (credential->password() && !credential->password()->empty() && credential->url()) usable.push_back(credential);
    }
    if (!store || usable.empty()) {
        finish(false);
        return;
    }
    struct Progress {
        std::atomic<std::size_t> remaining;
        std::atomic<bool> anySaved{false};
    };
    auto progress = std::make_shared<Progress>();
    progress->remaining = usable.size();
    for (const auto& credential : usable) {
        store->saveUser(credential->username().value_or(""), *credential->password(), *credential->url(), credential->title(),
                        credential->notes(), std::nullopt, std::nullopt, [progress, finish](auto saved) {
                            if (saved) progress->anySaved = true;
                            if (--progress->remaining == 0) finish(progress->anySaved.load());
                        });
    }
}
