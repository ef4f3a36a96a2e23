// Makes passwords from secure random bytes: the default strong password, and passwords that
// follow a site's requirements.
//
// The default strong password is four groups of five characters joined by hyphens
// ("k7rmq-vt3xa-Pd9ws-h2nfe", 23 characters): lower-case letters and digits without the
// look-alikes l, o, 0 and 1, with exactly one upper-case letter and at least one digit, about
// 100 bits of entropy, easy to read out and type. When a site's requirements allow that form
// it is used; otherwise the password is drawn from the characters the site allows, with one
// character of each required class, at the default length clipped to the site's limits.
//
// Random bytes come from a RandomSource, the system's secure generator unless a test passes a
// seeded one. A generator belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Marrowin/PasswordRules/PasswordRequirements.h"

namespace outside::marrowin {

inline constexpr std::string_view kPasswordGenerationErrorDomain = "com.zantic.Marrowin.PasswordGeneration";

enum class PasswordGenerationErrorCode : std::int64_t {
    Unsatisfiable = 1,      // the requirements contradict each other (no password can meet them)
    RandomUnavailable = 2,  // the secure random generator failed
};

class PasswordGenerator {
public:
    // Fills the span with random bytes or fails; never hands back weak bytes.
    using RandomSource = std::function<Status(std::span<std::uint8_t>)>;

    static constexpr int kDefaultGroupCount = 4;
    static constexpr int kDefaultGroupLength = 5;
    static constexpr int kDefaultStrongPasswordLength = kDefaultGroupCount * kDefaultGroupLength + kDefaultGroupCount - 1;
    // Length of a password drawn from a site's allowed characters when its limits allow it.
    static constexpr int kRuleBasedPasswordLength = 20;
    static constexpr int kAlphanumericPasswordLength = 15;

    // The system's secure random generator.
    PasswordGenerator();
    explicit PasswordGenerator(RandomSource random);

    Result<std::string> strongPassword();
    Result<std::string> passwordMatchingRequirements(const PasswordRequirements& requirements);
    // Letters and digits only, with at least one upper-case letter, lower-case letter and digit.
    Result<std::string> alphanumericPassword(int length = kAlphanumericPasswordLength);

    // Whether `password` has the default strong form above.
    static bool looksLikeDefaultStrongPassword(std::string_view password);
    // Whether `password` meets `requirements` (allowed and required characters, longest run
    // of one character, length limits).
    static bool satisfies(std::string_view password, const PasswordRequirements& requirements);

private:
    Result<std::uint32_t> uniform(std::uint32_t bound);
    // A password of `length` characters from `allowed` with one of each `required` set, runs of
    // one character no longer than `maxConsecutive` (0: any); empty when an attempt got stuck.
    Result<std::string> drawPassword(std::string_view allowed, const std::vector<std::string>& required, int length,
                                     std::int64_t maxConsecutive);

    RandomSource random_;
};

}  // namespace outside::marrowin
