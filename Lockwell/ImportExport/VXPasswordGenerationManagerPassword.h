// A password made by the password generator, with the kind of generation that made it: the
// default strong form, one that follows a site's rules, or the alphanumeric one offered
// "Without Special Characters". Two such passwords are equal only when kind and text both
// are, so a strong and a rules password with the same text differ although both are shown
// as "Strong Password".
//
// The object runtime knows the class by its name (outside::runtime::lookUpClass
// "VXPasswordGenerationManagerPassword", a VXPasswordGenerationManagerPasswordClass), whose one
// initialiser takes the kind and the text; there is none without them.
//
// An immutable value; safe to share between threads. Its text is a secret: never log it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Lockwell/ImportExport/VXStrongPassword.h"

class VXPasswordGenerationManagerPassword final : public VXStrongPassword {
public:
    enum class Kind : std::uint8_t { strong, passwordRules, alphanumeric };

    VXPasswordGenerationManagerPassword(Kind kind, std::string value) : kind_(kind), value_(std::move(value)) {}

    Kind kind() const { return kind_; }
    // The generator's text alone stands behind this password: there is no record to give.
    std::shared_ptr<const void> asGeneratedPassword() const override { return nullptr; }
    const std::string& value() const override { return value_; }
    // "Strong Password" for the strong and rules kinds, "Without Special Characters" for the
    // alphanumeric one, in the user's language.
    std::string localizedName() const override;

    bool isEqual(const VXStrongPassword* other) const override;
    // Combines the kind, then the text, starting from the process's hash seed: the same
    // password hashes alike within a process, not across processes.
    std::size_t hash() const override;

    friend bool operator==(const VXPasswordGenerationManagerPassword& a, const VXPasswordGenerationManagerPassword& b) {
        return a.kind_ == b.kind_ && a.value_ == b.value_;
    }

private:
    Kind kind_;
    std::string value_;
};

// The class as the object runtime finds it by name.
struct VXPasswordGenerationManagerPasswordClass {
    static constexpr const char* kClassName = "VXPasswordGenerationManagerPassword";

    std::shared_ptr<const VXPasswordGenerationManagerPassword> (*initWithKind)(VXPasswordGenerationManagerPassword::Kind kind, std::string value);
};

template <>
struct std::hash<VXPasswordGenerationManagerPassword> {
    std::size_t operator()(const VXPasswordGenerationManagerPassword& password) const noexcept { return password.hash(); }
};
