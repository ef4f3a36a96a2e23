// One credential found in an imported passwords file: title, website, user name, password,
// notes and a one-time-code setup (an otpauth link or a secret), each possibly absent. Sent
// back from the extraction service as a keyed archive. Holds a secret: never log it.
// Immutable; shared freely between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/KeyedArchive.h"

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
        friend bool operator==(const Fields&, const Fields&) = default;
    };

    explicit KRTPasswordImportedCredential(Fields fields) : fields_(std::move(fields)) {}

    const std::optional<std::string>& title() const { return fields_.title; }
    const std::optional<std::string>& url() const { return fields_.url; }
    const std::optional<std::string>& username() const { return fields_.username; }
    const std::optional<std::string>& password() const { return fields_.password; }
    const std::optional<std::string>& notes() const { return fields_.notes; }
    const std::optional<std::string>& oneTimeCode() const { return fields_.oneTimeCode; }
    const Fields& fields() const { return fields_; }

    std::string_view archiveClassName() const override { return className; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

private:
    Fields fields_;
};
