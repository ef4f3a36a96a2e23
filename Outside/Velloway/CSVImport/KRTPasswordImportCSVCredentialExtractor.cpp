#include "Outside/Velloway/CSVImport/KRTPasswordImportCSVCredentialExtractor.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "Outside/Base/OwnedFd.h"

namespace {

using outside::velloway::CSVRecord;

enum Column { Title, URL, Username, Password, Notes, OneTimeCode, ColumnCount };

constexpr std::string_view kAliases[ColumnCount][5] = {
    {"title", "name"},
    {"url", "login_uri", "website"},
    {"username", "login_username"},
    {"password", "login_password"},
    {"notes", "note", "extra"},
    {"totp", "otpauth", "login_totp", "otpurl", "otpsecret"},
};

std::string normalisedHeader(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    std::string out(name);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The index of each known column in the header, or -1.
std::array<int, ColumnCount> mapHeader(const CSVRecord& header) {
    std::array<int, ColumnCount> map;
    map.fill(-1);
    for (std::size_t i = 0; i < header.size(); ++i) {
        const auto name = normalisedHeader(header[i]);
        for (int column = 0; column < ColumnCount; ++column) {
            if (map[column] >= 0) continue;
            for (auto alias : kAliases[column]) {
                if (!alias.empty() && alias == name) {
                    map[column] = static_cast<int>(i);
                    break;
                }
            }
        }
    }
    return map;
}

bool looksLikePasswords(const std::array<int, ColumnCount>& map) {
    return map[Password] >= 0 && (map[URL] >= 0 || map[Title] >= 0);
}

outside::Error extractorError(KRTPasswordImportCSVCredentialExtractorErrorCode code, std::string description) {
    return outside::Error::withDescription(std::string(KRTPasswordImportCSVCredentialExtractorErrorDomain),
                                          static_cast<std::int64_t>(code), std::move(description));
}

}  // namespace

KRTPasswordImportCSVCredentialExtractor::KRTPasswordImportCSVCredentialExtractor(std::vector<CSVRecord> records)
    : records_(std::move(records)) {}

outside::Error KRTPasswordImportCSVCredentialExtractor::credentialExtractionErrorForErrorCode(std::int64_t code) {
    using Code = KRTPasswordImportCSVCredentialExtractorErrorCode;
    switch (static_cast<Code>(code)) {
    case Code::SandboxExtensionNotConsumed:
        return extractorError(Code::SandboxExtensionNotConsumed, "The file could not be opened for reading.");
    case Code::CannotReadFile:
        return extractorError(Code::CannotReadFile, "The file could not be read as a CSV file.");
    case Code::NotAPasswordsFile:
        return extractorError(Code::NotAPasswordsFile, "The file does not contain passwords.");
    case Code::Malformed:
        return extractorError(Code::Malformed, "The CSV file is damaged.");
    }
    return extractorError(static_cast<Code>(code), "The passwords could not be imported.");
}

std::unique_ptr<KRTPasswordImportCSVCredentialExtractor> KRTPasswordImportCSVCredentialExtractor::initWithData(
    std::span<const std::uint8_t> bytes, outside::Error* error) {
    auto records = outside::velloway::CSVParser::parse(bytes);
    if (!records) {
        if (error) {
            *error = credentialExtractionErrorForErrorCode(
                static_cast<std::int64_t>(KRTPasswordImportCSVCredentialExtractorErrorCode::Malformed));
            error->setUnderlyingError(records.error());
        }
        return nullptr;
    }
    return std::unique_ptr<KRTPasswordImportCSVCredentialExtractor>(
        new KRTPasswordImportCSVCredentialExtractor(std::move(*records)));
}

std::unique_ptr<KRTPasswordImportCSVCredentialExtractor> KRTPasswordImportCSVCredentialExtractor::initWithFileDescriptor(
    int fd, outside::Error* error) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = credentialExtractionErrorForErrorCode(1);
            return nullptr;
        }
        if (n == 0) break;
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
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return initWithData(bytes, error);
}

std::unique_ptr<KRTPasswordImportCSVCredentialExtractor> KRTPasswordImportCSVCredentialExtractor::initWithURLforCSVFile(
    const std::filesystem::path& path, outside::Error* error) {
    outside::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        if (error) *error = credentialExtractionErrorForErrorCode(1);
        return nullptr;
    }
    return initWithFileDescriptor(fd.get(), error);
}

bool KRTPasswordImportCSVCredentialExtractor::looksLikeVorerodidCSVFile() const {
    return !records_.empty() && looksLikePasswords(mapHeader(records_.front()));
}

outside::Result<std::vector<std::shared_ptr<KRTPasswordImportedCredential>>>
KRTPasswordImportCSVCredentialExtractor::extractCredentialsWithError() const {
    if (!looksLikeVorerodidCSVFile()) {
        return credentialExtractionErrorForErrorCode(
            static_cast<std::int64_t>(KRTPasswordImportCSVCredentialExtractorErrorCode::NotAPasswordsFile));
    }
    const auto map = mapHeader(records_.front());
    std::vector<std::shared_ptr<KRTPasswordImportedCredential>> out;
    out.reserve(records_.size() - 1);
    for (std::size_t r = 1; r < records_.size(); ++r) {
        const auto& row = records_[r];
        auto field = [&](Column c) -> std::optional<std::string> {
            const int index = map[c];
            if (index < 0 || static_cast<std::size_t>(index) >= row.size() || row[index].empty()) return std::nullopt;
            return row[index];
        };
        KRTPasswordImportedCredential::Fields fields{field(Title),    field(URL),   field(Username),
                                                     field(Password), field(Notes), field(OneTimeCode)};
        if (!fields.username && !fields.password) continue;
        out.push_back(std::make_shared<KRTPasswordImportedCredential>(std::move(fields)));
    }
    return out;
}
