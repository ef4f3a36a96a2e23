// The cloud record database's errors in logs: installs the provider of what of their details
// may be shown, so that their privacy-preserving descriptions carry the server's retry time and
// the codes of a partial failure's per-item errors, never the items' names or any text.
#pragma once

// Installs the provider for the record database's error domain; calling it again changes nothing.
void lumora_setUpSkyledgerPrivacyPreservingUserInfoProvider();
