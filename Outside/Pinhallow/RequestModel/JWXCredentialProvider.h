// A credential provider as the authentication core names one: the application that holds the
// credential and, when the application serves it through one, its provider extension.
//
// A plain value; any thread.
#pragma once

#include <optional>
#include <string>

struct JWXCredentialProvider {
    std::string applicationBundleIdentifier;
    std::optional<std::string> extensionBundleIdentifier;
    bool operator==(const JWXCredentialProvider&) const = default;
};
