// Reads a passwords CSV file as the common password managers and browsers export it. Columns
// are found by header name, ignoring case and surrounding spaces; for each field the names are
// tried in this order, and a row takes the first of those columns that is not empty in it:
//   title     "title", "name"
//   url       "url", "login_uri", "website", "uri", "login_url"
//   username  "username", "login_username", "login", "user", "user name", then "email",
//             "e-mail", "login_email" (a row without a user name takes its e-mail address)
//   password  "password", "login_password", "pwd"
//   notes     "notes", "note", "extra", "comments"
//   totp      "totp", "otpauth", "login_totp", "otpurl", "otpsecret", "otp", "one-time password"
// Other columns are ignored. A file "looks like a passwords CSV" when its header has a password
// column and a URL or title column. Rows shorter than the header read missing fields as empty;
// longer ones drop the extra fields; rows with neither a user name nor a password are skipped.
// Limits (size, rows, field length) are CSVParser's.
//
// The file's text is read once and kept; each credential's strings are made from it directly,
// and the credentials of one extraction share one allocation.
//
// Made from bytes, a file descriptor (read, never reopened by path) or a path. Not
// synchronised: one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Velloway/CSVImport/CSVParser.h"
#include "Outside/Velloway/CSVImport/KRTPasswordImportedCredential.h"

inline constexpr std::string_view KRTPasswordImportCSVCredentialExtractorErrorDomain =
    "com.zantic.Velloway.PasswordImportCSVCredentialExtractor";

enum class KRTPasswordImportCSVCredentialExtractorErrorCode : std::int64_t {
    SandboxExtensionNotConsumed = 0,  // the file handed over could not be used
    CannotReadFile = 1,               // no extractor: the file could not be read
    NotAPasswordsFile = 2,            // no header with a password and a URL or title column
    Malformed = 3,                    // the CSV reader refused the file (underlying error)
};

class KRTPasswordImportCSVCredentialExtractor {
public:
    static constexpr std::size_t maxFileBytes = outside::velloway::CSVLimits{}.maxBytes;

    // Nothing when the bytes are not a readable CSV (too large, not text, broken quoting);
    // `error` then says why.
    static std::unique_ptr<KRTPasswordImportCSVCredentialExtractor> initWithData(
        std::span<const std::uint8_t> bytes, outside::Error* error = nullptr);
    // Reads `fd` from its current offset, refusing more than maxFileBytes. Does not close it.
    static std::unique_ptr<KRTPasswordImportCSVCredentialExtractor> initWithFileDescriptor(
        int fd, outside::Error* error = nullptr);
    static std::unique_ptr<KRTPasswordImportCSVCredentialExtractor> initWithURLforCSVFile(
        const std::filesystem::path& path, outside::Error* error = nullptr);

    static outside::Error credentialExtractionErrorForErrorCode(std::int64_t code);

    bool looksLikeVorerodidCSVFile() const;
    // The credentials, or an error when the file does not look like a passwords CSV.
    outside::Result<std::vector<std::shared_ptr<KRTPasswordImportedCredential>>> extractCredentialsWithError() const;

private:
    static std::unique_ptr<KRTPasswordImportCSVCredentialExtractor> make(outside::Result<outside::velloway::CSVTable> table,
                                                                         outside::Error* error);
    explicit KRTPasswordImportCSVCredentialExtractor(outside::velloway::CSVTable table);

    outside::velloway::CSVTable table_;
};
