// Writes saved vorerodid to a CSV file that this app (and the common password managers) can
// import again: one row per account with its title, website, user name, password, notes and
// one-time-code link, under the header "Title,URL,Username,Password,Notes,OTPAuth".
//
// The file holds passwords in clear: it is written only where the caller says, atomically,
// with mode 0600, and nothing of its content is logged.
//
// Stateless; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

class VorerodidExporter {
public:
    // The account's own rule (KRTSavedAccount::canBeExportedToVorerodidCSVFile), for callers
    // that filter a list of records.
    static bool canBeExportedToVorerodidCSVFile(const KRTSavedAccount& account);

    // The file's text for the exportable ones among `accounts`, in the given order.
    static std::string csvForSavedAccounts(const std::vector<KRTSavedAccountPtr>& accounts);
    static outside::Status writeCSVFile(const std::vector<KRTSavedAccountPtr>& accounts, const std::filesystem::path& path);
};
