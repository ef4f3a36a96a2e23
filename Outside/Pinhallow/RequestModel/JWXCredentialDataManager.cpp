/*
 * Keeps one process-wide source under a lock; each plainly made manager copies it at construction,
 * so a source installed later reaches only managers made afterwards.
 */
#include "Outside/Pinhallow/RequestModel/JWXCredentialDataManager.h"

#include <mutex>

namespace {

// A function-local static, ready even when another file's static initializer installs a source.
std::mutex& sourceMutex() {
    static std::mutex mutex;
    return mutex;
}

JWXCredentialDataManager::Source& installedSource() {
    static JWXCredentialDataManager::Source source;
    return source;
}

}  // namespace

JWXCredentialDataManager::JWXCredentialDataManager() {
    std::lock_guard guard(sourceMutex());
    source_ = installedSource();
}

void JWXCredentialDataManager::setEnabledCredentialProviderAppBundleIDsSource(Source source) {
    std::lock_guard guard(sourceMutex());
    installedSource() = std::move(source);
}

void JWXCredentialDataManager::getEnabledCredentialProviderAppBundleIDsWithCompletionHandler(Completion completion) const {
    if (!completion) return;
    // Without a source the completion runs before this call returns.
    if (!source_) return completion(std::set<std::string>{}, std::nullopt);
    source_(std::move(completion));
}
