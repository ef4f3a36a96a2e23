/*
 * Loads a CSV file into a table and turns its rows into credentials by way of the header row. The
 * path route opens the file and goes through the descriptor route; that route and the bytes route
 * both parse and end in make, which either wraps the table or reports the reader's error. The
 * header is mapped afresh by the check and by the extraction, so neither depends on the other
 * having been called. After construction the table is only read.
 */
#include "Outside/Velloway/CSVImport/KRTPasswordImportCSVCredentialExtractor.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "Outside/Base/OwnedFd.h"

namespace {

using outside::velloway::CSVTable;

// The values index the rows of kAliases and the entries of HeaderMap, so the order must match
// kAliases, and ColumnCount must stay last because it sizes both.
enum Column { Title, URL, Username, Password, Notes, OneTimeCode, ColumnCount };

// Each field's header names, most telling first.
constexpr std::string_view kAliases[ColumnCount][8] = {
    {"title", "name"},
    {"url", "login_uri", "website", "uri", "login_url"},
    {"username", "login_username", "login", "user", "user name", "email", "e-mail", "login_email"},
    {"password", "login_password", "pwd"},
    {"notes", "note", "extra", "comments"},
    {"totp", "otpauth", "login_totp", "otpurl", "otpsecret", "otp", "one-time password"},
};

// For each field, the columns that may hold it, in the order they are tried.
constexpr std::size_t kMaxCandidates = 4;
// Only the first count entries mean anything; the unused ones are 0, which is also a real column
// index.
struct Candidates {
    std::array<std::size_t, kMaxCandidates> columns{};
    std::size_t count = 0;
};
using HeaderMap = std::array<Candidates, ColumnCount>;

// Lowers ASCII letters only, so the result does not depend on the locale: " Login_URI " becomes
// "login_uri". Spaces inside a name are kept, as "user name" needs.
std::string normalisedHeader(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    std::string out(name);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The aliases form the outer loop, so their order outranks the order in the file: the header
// "email,username" gives Username the columns {1, 0}. Columns sharing a name follow file order,
// and matches past kMaxCandidates are dropped.
HeaderMap mapHeader(const CSVTable& table) {
    HeaderMap map;
    if (table.recordCount() == 0) return map;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < table.fieldCount(0); ++i) names.push_back(normalisedHeader(table.field(0, i)));
    for (int column = 0; column < ColumnCount; ++column) {
        auto& candidates = map[column];
        for (auto alias : kAliases[column]) {
            // Unfilled slots of an alias row are empty views and end the list. Stopping here also
            // keeps a column with a blank header from matching.
            if (alias.empty()) break;
            for (std::size_t i = 0; i < names.size() && candidates.count < kMaxCandidates; ++i) {
                if (names[i] == alias) candidates.columns[candidates.count++] = i;
            }
        }
    }
    return map;
}

bool looksLikePasswords(const HeaderMap& map) {
    return map[Password].count > 0 && (map[URL].count > 0 || map[Title].count > 0);
}

outside::Error extractorError(KRTPasswordImportCSVCredentialExtractorErrorCode code, std::string description) {
    return outside::Error::withDescription(std::string(KRTPasswordImportCSVCredentialExtractorErrorDomain),
                                          static_cast<std::int64_t>(code), std::move(description));
}

}  // namespace

KRTPasswordImportCSVCredentialExtractor::KRTPasswordImportCSVCredentialExtractor(CSVTable table) : table_(std::move(table)) {}

outside::Error KRTPasswordImportCSVCredentialExtractor::credentialExtractionErrorForErrorCode(std::int64_t code) {
    using Code = KRTPasswordImportCSVCredentialExtractorErrorCode;
    // There is no default case: a code that matches none falls out of the switch and keeps its
    // number under a general message.
    switch (static_cast<Code>(code)) {
    case Code::SandboxExtensionNotConsumed:
        return extractorError(Code::SandboxExtensionNotConsumed, "The file could not be opened for reading.");
    case Code::CannotReadFile:
        return extractorError(Code::CannotReadFile, "The file could not be read as a CSV file.");
    case Code::NotAPasswordsFile:
        return extractorError(Code::NotAPasswordsFile,
                              "The file is not a passwords CSV file: its first row names no password column beside a website or title column.");
    case Code::Malformed:
        return extractorError(Code::Malformed, "The CSV file is damaged.");
    }
    return extractorError(static_cast<Code>(code), "The passwords could not be imported.");
}

// Callers may pass a null error. Otherwise it gets a Malformed error, with the reader's own error
// beneath it to tell the exact cause.
std::unique_ptr<KRTPasswordImportCSVCredentialExtractor> KRTPasswordImportCSVCredentialExtractor::make(
    outside::Result<CSVTable> table, outside::Error* error) {
    if (!table) {
        if (error) {
            *error = credentialExtractionErrorForErrorCode(
                static_cast<std::int64_t>(KRTPasswordImportCSVCredentialExtractorErrorCode::Malformed));
            error->setUnderlyingError(table.error());
        }
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<KRTPasswordImportCSVCredentialExtractor>(new KRTPasswordImportCSVCredentialExtractor(std::move(*table)));
}

std::unique_ptr<KRTPasswordImportCSVCredentialExtractor> KRTPasswordImportCSVCredentialExtractor::initWithData(
    std::span<const std::uint8_t> bytes, outside::Error* error) {
    return make(outside::velloway::CSVParser::table(bytes), error);
}

std::unique_ptr<KRTPasswordImportCSVCredentialExtractor> KRTPasswordImportCSVCredentialExtractor::initWithFileDescriptor(
    int fd, outside::Error* error) {
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        // One read may return less than the buffer holds, so only 0 counts as the end of the file;
        // a read interrupted by a signal is tried again.
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = credentialExtractionErrorForErrorCode(1);
            return nullptr;
        }
        if (n == 0) break;
        // Tested before appending, so bytes never grows past the cap; a file of exactly
        // maxFileBytes is accepted.
        if (bytes.size() + static_cast<std::size_t>(n) > maxFileBytes) {
            // Refused before reading the rest, so a huge file costs no more than the cap.
            if (error) {
                *error = credentialExtractionErrorForErrorCode(
                    static_cast<std::int64_t>(KRTPasswordImportCSVCredentialExtractorErrorCode::Malformed));
                error->setUnderlyingError(outside::Error::withDescription(
                    std::string(outside::velloway::kCSVParserErrorDomain),
                    static_cast<std::int64_t>(outside::velloway::CSVParserErrorCode::TooLarge), "The file is too large."));
            }
            return nullptr;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return make(outside::velloway::CSVParser::table(std::move(bytes)), error);
}

std::unique_ptr<KRTPasswordImportCSVCredentialExtractor> KRTPasswordImportCSVCredentialExtractor::initWithURLforCSVFile(
    const std::filesystem::path& path, outside::Error* error) {
    // O_CLOEXEC keeps the descriptor from programs started by exec, and O_NOCTTY keeps a terminal
    // device from becoming the controlling terminal. fd stays the owner during the call below,
    // which does not close it.
    outside::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        if (error) *error = credentialExtractionErrorForErrorCode(1);
        return nullptr;
    }
    return initWithFileDescriptor(fd.get(), error);
}

bool KRTPasswordImportCSVCredentialExtractor::looksLikeVorerodidCSVFile() const {
    return table_.recordCount() > 0 && looksLikePasswords(mapHeader(table_));
}

outside::Result<std::vector<std::shared_ptr<KRTPasswordImportedCredential>>>
KRTPasswordImportCSVCredentialExtractor::extractCredentialsWithError() const {
    const auto map = mapHeader(table_);
    if (table_.recordCount() == 0 || !looksLikePasswords(map)) {
        return credentialExtractionErrorForErrorCode(
            static_cast<std::int64_t>(KRTPasswordImportCSVCredentialExtractorErrorCode::NotAPasswordsFile));
    }
    // Every credential lives in one block; the pointers handed out share it.
    auto block = std::make_shared<std::vector<KRTPasswordImportedCredential>>();
    // The check above has ruled out an empty table, so the subtraction cannot wrap below zero.
    block->reserve(table_.recordCount() - 1);
    for (std::size_t r = 1; r < table_.recordCount(); ++r) {
        // Gives the first non-empty candidate in this row, or nothing: with the columns {username,
        // email}, a row whose username is empty yields its e-mail. hasField is also false past the
        // end of a short row.
        auto field = [&](Column c) -> std::optional<std::string> {
            const auto& candidates = map[c];
            for (std::size_t k = 0; k < candidates.count; ++k) {
                if (table_.hasField(r, candidates.columns[k])) return table_.field(r, candidates.columns[k]);
            }
            return std::nullopt;
        };
        KRTPasswordImportedCredential::Fields fields{field(Title),    field(URL),   field(Username),
                                                     field(Password), field(Notes), field(OneTimeCode)};
        // An empty cell comes back from field as nothing rather than as "", so testing for
        // presence is enough.
        if (!fields.username && !fields.password) continue;
        block->emplace_back(std::move(fields));
    }
    std::vector<std::shared_ptr<KRTPasswordImportedCredential>> out;
    out.reserve(block->size());
    // Each pointer shares ownership of the whole block while pointing at one element, so one
    // credential kept alive keeps them all. The addresses are taken after the block is filled,
    // when it no longer grows.
    for (auto& credential : *block) out.emplace_back(block, &credential);
    return out;
}
