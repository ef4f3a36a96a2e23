// One credential to import into the saved accounts: title, website, user name, password,
// notes and a one-time-code setup (an otpauth link or a secret), each possibly absent, and the
// line of the file it was read from (0 when it came from no file). Read from a passwords file,
// sent back from the extraction service as a keyed archive, or made for one item of a
// credential exchange. Holds a secret: never log it. Immutable; shared freely between threads.
//
// The whole type lives in this header (its archived form too; only the decoder registered under
// `className` is in the library's source), so that the password manager's library can make and
// read these records without linking the browser library that reads passwords files, which it
// loads only on first use.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Base/URL.h"

class KRTPasswordImportedCredential : public outside::SecureCoding {
public:
    static constexpr std::string_view className = "KRTPasswordImportedCredential";

    struct Fields {
        std::optional<std::string> title;
        std::optional<std::string> url;
        std::optional<std::string> username;
        std::optional<std::string> password;
        std::optional<std::string> notes;
        std::optional<std::string> oneTimeCode;
        std::int64_t lineNumberFromSourceFile = 0;
        friend bool operator==(const Fields&, const Fields&) = default;
    };

    explicit KRTPasswordImportedCredential(Fields fields) : fields_(std::move(fields)) {}

    // A record for one password entry: the website and the one-time-code setup as links.
    static std::shared_ptr<KRTPasswordImportedCredential> initWithUser(std::optional<std::string> user, std::optional<std::string> password,
                                                                       const std::optional<outside::URL>& url,
                                                                       const std::optional<outside::URL>& otpAuthURL, std::string title,
                                                                       std::optional<std::string> notesEntry,
                                                                       std::int64_t lineNumberFromSourceFile) {
        const auto text = [](const std::optional<outside::URL>& link) {
            return link ? std::optional<std::string>(link->absoluteString()) : std::nullopt;
        };
        return std::make_shared<KRTPasswordImportedCredential>(Fields{std::move(title), text(url), std::move(user), std::move(password),
                                                                      std::move(notesEntry), text(otpAuthURL), lineNumberFromSourceFile});
    }

    const std::optional<std::string>& title() const { return fields_.title; }
    const std::optional<std::string>& url() const { return fields_.url; }
    const std::optional<std::string>& username() const { return fields_.username; }
    const std::optional<std::string>& password() const { return fields_.password; }
    const std::optional<std::string>& notes() const { return fields_.notes; }
    const std::optional<std::string>& oneTimeCode() const { return fields_.oneTimeCode; }
    std::int64_t lineNumberFromSourceFile() const { return fields_.lineNumberFromSourceFile; }
    const Fields& fields() const { return fields_; }

    std::string_view archiveClassName() const override { return className; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override {
        for (const auto& [key, member] : textKeys) {
            if (const auto& value = fields_.*member) coder.encodeString(key, *value);
        }
        if (fields_.lineNumberFromSourceFile != 0) coder.encodeInt64(lineNumberKey, fields_.lineNumberFromSourceFile);
    }

    // The archive's keys, each with the field it holds.
    struct TextKey {
        std::string_view key;
        std::optional<std::string> Fields::*member;
    };
    static constexpr std::array<TextKey, 6> textKeys{{{"title", &Fields::title},
                                                      {"url", &Fields::url},
                                                      {"username", &Fields::username},
                                                      {"password", &Fields::password},
                                                      {"notes", &Fields::notes},
                                                      {"oneTimeCode", &Fields::oneTimeCode}}};
    static constexpr std::string_view lineNumberKey = "lineNumberFromSourceFile";

private:
    Fields fields_;
};
