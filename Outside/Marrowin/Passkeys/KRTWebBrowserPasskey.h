// A platform passkey as a web browser lists it: its name and custom title, relying party,
// credential identifier, user handle and the name of the provider that holds it. Travels from
// the agent as a dictionary of these six keys.
//
// A plain value; any thread.
#pragma once

#include <optional>
#include <string>

#include "Outside/Base/Value.h"

struct KRTWebBrowserPasskey {
    std::string name;
    std::string customTitle;
    std::string relyingParty;
    outside::Data credentialID;
    outside::Data userHandle;
    std::string providerName;

    outside::Value dictionaryValue() const;
    // Nothing when the credential identifier or the relying party is missing.
    static std::optional<KRTWebBrowserPasskey> fromDictionaryValue(const outside::Value& value);
    friend bool operator==(const KRTWebBrowserPasskey&, const KRTWebBrowserPasskey&) = default;
};
