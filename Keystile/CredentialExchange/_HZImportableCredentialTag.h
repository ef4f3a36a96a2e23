// The "type" tag of a credential's kind ("basic-auth", "totp", ...), for this library's own use:
// the public credential exposes its kind only through its value.
#pragma once

#include <string_view>

#include "Keystile/CredentialExchange/HZExportedCredentialData.h"

std::string_view _hz_credentialTypeTag(const HZImportableCredential& credential);
