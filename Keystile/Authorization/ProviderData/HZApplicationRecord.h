// What the system knows of one application when it decides about that app's credentials: its
// identifier and bundle identifier, its name to show, whether sign-ins should show security
// prompts, whether it is an entitled web browser, and whether it is installed. Handed through
// to password-action providers unchanged; agent-side services get one from an
// HZApplicationRecordResolver (Keystile/CredentialUpdates/HZApplicationRecord.h).
//
// A plain value; any thread.
#pragma once

#include <optional>
#include <string>

struct HZApplicationRecord {
    std::string identifier;
    // None when the application registry records none.
    std::optional<std::string> bundleIdentifier;
    std::string localizedName;
    bool shouldShowSecurityPromptsOnSignIn = false;
    bool isEntitledWebBrowser = false;
    bool isInstalled = false;
    friend bool operator==(const HZApplicationRecord&, const HZApplicationRecord&) = default;
};
