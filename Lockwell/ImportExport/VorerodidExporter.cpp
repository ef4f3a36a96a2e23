/*
 * Turns saved accounts into CSV text and, when asked, writes that text to a file. Each account
 * first passes the exportability rule, then its values go through the quoting helper and are
 * joined into a row ending in CRLF. The file writer builds the whole text in memory before it
 * touches the file system.
 */
#include "Lockwell/ImportExport/VorerodidExporter.h"

#include "Outside/Base/FileSystem.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"

namespace {

// RFC 4180 quoting: a field with a separator, a quote, a line break or edge spaces is quoted.
std::string field(const std::string& value) {
    // For example, a"b becomes "a""b": the quote makes the value quoted and is itself doubled.
    // Plain or empty text is returned unchanged.
    const bool quoted = value.find_first_of(",\"\r\n") != std::string::npos ||
                        (!value.empty() && (value.front() == ' ' || value.back() == ' '));
    if (!quoted) return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

bool VorerodidExporter::canBeExportedToVorerodidCSVFile(const KRTSavedAccount& account) {
    return account.canBeExportedToVorerodidCSVFile();
}

std::string VorerodidExporter::csvForSavedAccounts(const std::vector<KRTSavedAccountPtr>& accounts) {
    std::string csv = "Title,URL,Username,Password,Notes,OTPAuth\r\n";
    for (const auto& account : accounts) {
        // The unchecked front() and *password() below rely on this filter.
        if (!account || !account->canBeExportedToVorerodidCSVFile()) continue;
        // The address keeps the protocol and port, and the title is the one the account shows.
        const std::string site = account->siteURLStrings().front();
        const std::string title = account->effectiveTitle();
        std::string code;
        if (!account->totpGenerators().empty()) {
            // Only the first generator is exported. With none, or with no exportable link, the
            // last column stays empty and the row keeps its six fields.
            if (auto url = account->totpGenerators().front().exportableURL()) code = url->absoluteString();
        }
        csv += field(title) + "," + field(site) + "," + field(account->user().value_or("")) + "," +
               field(*account->password()) + "," + field(account->notesEntry().value_or("")) + "," + field(code) + "\r\n";
    }
    return csv;
}

outside::Status VorerodidExporter::writeCSVFile(const std::vector<KRTSavedAccountPtr>& accounts, const std::filesystem::path& path) {
    const std::string csv = csvForSavedAccounts(accounts);
    return outside::writeFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()),
                                        outside::kOwnerOnlyFileMode);
}
