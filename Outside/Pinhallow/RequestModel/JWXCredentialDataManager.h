// The authentication core library's answer to which credential provider apps the person has
// enabled: the bundle identifiers of the apps whose credential provider extensions are on.
//
// The core library does not keep the list of extensions itself: the library of this process
// that manages credential provider extensions installs the answer once
// (setEnabledCredentialProviderAppBundleIDsSource); a manager made with its plain initialiser
// asks that. Where none was installed, the answer is the empty set.
//
// Thread-safe; the completion may run on any thread, once.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "Outside/Base/Error.h"

class JWXCredentialDataManager {
public:
    // Exactly one of the two is meant to be present; none of both counts as the empty set.
    using Completion = std::function<void(std::optional<std::set<std::string>>, std::optional<outside::Error>)>;
    using Source = std::function<void(Completion)>;

    // Answers through the process's installed source.
    JWXCredentialDataManager();
    // Answers through `source` (tests, and hosts with a list of their own).
    explicit JWXCredentialDataManager(Source source) : source_(std::move(source)) {}
    virtual ~JWXCredentialDataManager() = default;

    virtual void getEnabledCredentialProviderAppBundleIDsWithCompletionHandler(Completion completion) const;

    // Installs the process's answer; a later call replaces it.
    static void setEnabledCredentialProviderAppBundleIDsSource(Source source);

private:
    Source source_;
};
