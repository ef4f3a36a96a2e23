/*
 * Turns random bytes into passwords and checks passwords against length, repetition and character
 * rules. Every random choice goes through one unbiased number draw, used both by the default
 * grouped form and by the character-by-character form. For given requirements, the limits of field
 * and site are merged, one of the two forms is chosen, and each candidate must pass the same check
 * that callers can use themselves before it is returned. A failing random source ends a call at
 * once, while an unsuitable candidate is drawn again up to a fixed number of tries.
 */
#include "Outside/Marrowin/PasswordRules/PasswordGenerator.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <limits>

#include "Outside/Crypto/Random.h"

namespace outside::marrowin {

namespace {

// The default form's symbols: lower-case letters and digits without l, o, 0 and 1 (32 of
// them, five bits each), and the upper-case letters without I and O.
constexpr std::string_view kSymbols = "abcdefghijkmnpqrstuvwxyz23456789";
constexpr std::string_view kUpperSymbols = "ABCDEFGHJKLMNPQRSTUVWXYZ";
// Together with the digits below this must stay equal to kSymbols: the default form draws from
// kSymbols, but its class checks and the recognition of finished passwords use the two parts.
constexpr std::string_view kLowerSymbols = "abcdefghijkmnpqrstuvwxyz";
constexpr std::string_view kDigitSymbols = "23456789";
constexpr char kGroupSeparator = '-';

// Enough tries that a satisfiable set of requirements practically never fails (each try
// succeeds with probability well above one half), few enough to end quickly when not.
constexpr int kMaximumAttempts = 200;

// The 95 characters from space to tilde, which are allowed when a site's rules do not restrict
// them.
constexpr std::string_view kPrintableASCII =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

Error generationError(PasswordGenerationErrorCode code, std::string description) {
    return Error::withDescription(std::string(kPasswordGenerationErrorDomain), static_cast<std::int64_t>(code),
                                  std::move(description));
}

bool containsAll(std::string_view set, std::string_view members) {
    return std::all_of(members.begin(), members.end(), [set](char c) { return set.find(c) != std::string_view::npos; });
}

bool containsAny(std::string_view text, std::string_view members) {
    return text.find_first_of(members) != std::string_view::npos;
}

// Keeps the order of `a`, and also its repeats, which would make a repeated character likelier to
// be drawn.
std::string intersection(std::string_view a, std::string_view b) {
    std::string out;
    for (char c : a)
        if (b.find(c) != std::string_view::npos) out += c;
    return out;
}

// "aab" gives 2, text without repeats gives 1 and empty text 0.
std::int64_t longestRun(std::string_view text) {
    std::int64_t longest = 0;
    std::int64_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        run = (i > 0 && text[i] == text[i - 1]) ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    return longest;
}

// The limits that both the field and the site's rules set.
struct Limits {
    std::int64_t minLength = 0;
    std::int64_t maxLength = 0;  // 0: none
    std::int64_t maxConsecutive = 0;  // 0: none
};

// Takes the stricter value on each side. With a field maximum of 20 and a rule maximum of 16 the
// result is 16; with a field maximum of 0, meaning none, it is 16 as well. Generation and checking
// both use this, so they cannot disagree about the limits.
Limits limitsOf(const PasswordRequirements& requirements) {
    Limits limits;
    limits.minLength = std::max<std::int64_t>(requirements.minLength, 0);
    limits.maxLength = std::max<std::int64_t>(requirements.maxLength, 0);
    if (const auto& rules = requirements.passwordRuleSet) {
        if (rules->minLengthRule) limits.minLength = std::max(limits.minLength, *rules->minLengthRule);
        // Zero means "none" here, so a plain minimum of the two would let an unlimited field
        // cancel the site's limit.
        if (rules->maxLengthRule && *rules->maxLengthRule > 0)
            limits.maxLength = limits.maxLength == 0 ? *rules->maxLengthRule : std::min(limits.maxLength, *rules->maxLengthRule);
        if (rules->maxConsecutiveRule && *rules->maxConsecutiveRule > 0) limits.maxConsecutive = *rules->maxConsecutiveRule;
    }
    return limits;
}

std::string allowedCharacters(const PasswordRequirements& requirements) {
    if (!requirements.passwordRuleSet || !requirements.passwordRuleSet->allowedRule ||
        requirements.passwordRuleSet->allowedRule->isEmpty())
        return std::string(kPrintableASCII);
    return requirements.passwordRuleSet->allowedRule->asciiCharacters();
}

}  // namespace

PasswordGenerator::PasswordGenerator() : PasswordGenerator(crypto::fillRandom) {}

PasswordGenerator::PasswordGenerator(RandomSource random) : random_(std::move(random)) {}

// Gives a number from 0 to bound - 1. A bound of 0 would divide by zero, and the assertion is
// absent from builds with NDEBUG, so callers must not pass the size of an empty set.
Result<std::uint32_t> PasswordGenerator::uniform(std::uint32_t bound) {
    assert(bound > 0);
    // Rejection sampling keeps every value equally likely.
    const std::uint64_t range = std::uint64_t{1} << 32;
    // For a bound of 24, 2^32 leaves a remainder of 16, so the top 16 values are drawn again;
    // otherwise results 0 to 15 would come up slightly more often. For a bound of 32 nothing is
    // discarded. The sum needs 64 bits because 2^32 does not fit in 32.
    const std::uint64_t limit = range - range % bound;
    for (;;) {
        std::array<std::uint8_t, 4> bytes{};
        if (auto status = random_(bytes); !status)
            return generationError(PasswordGenerationErrorCode::RandomUnavailable,
                                   "No secure random bytes: " + status.error().localizedDescription());
        // Assembled by shifts with the first byte highest, so a fixed source gives the same number
        // whatever the machine's byte order.
        const std::uint64_t value = (std::uint64_t{bytes[0]} << 24) | (std::uint64_t{bytes[1]} << 16) |
                                    (std::uint64_t{bytes[2]} << 8) | std::uint64_t{bytes[3]};
        if (value < limit) return static_cast<std::uint32_t>(value % bound);
    }
}

// Draws all the symbols without separators, replaces one with an upper-case letter and then splits
// them into groups. As kSymbols has no upper-case letters, the result has exactly one, which
// looksLikeDefaultStrongPassword relies on.
Result<std::string> PasswordGenerator::strongPassword() {
    constexpr int symbolCount = kDefaultGroupCount * kDefaultGroupLength;
    for (;;) {
        std::string symbols;
        for (int i = 0; i < symbolCount; ++i) {
            auto index = uniform(static_cast<std::uint32_t>(kSymbols.size()));
            if (!index) return std::move(index).error();
            symbols += kSymbols[*index];
        }
        auto upperAt = uniform(symbolCount);
        auto upper = uniform(static_cast<std::uint32_t>(kUpperSymbols.size()));
        if (!upperAt) return std::move(upperAt).error();
        if (!upper) return std::move(upper).error();
        // This may overwrite the only digit or lower-case letter, so the check for those classes
        // has to come after it.
        symbols[*upperAt] = kUpperSymbols[*upper];
        // A password of only letters (about one in 250) is drawn again, so every password has
        // the four classes a site is likely to ask for.
        if (!containsAny(symbols, kDigitSymbols) || !containsAny(symbols, kLowerSymbols)) continue;
        std::string password;
        for (int group = 0; group < kDefaultGroupCount; ++group) {
            if (group > 0) password += kGroupSeparator;
            password += symbols.substr(static_cast<std::size_t>(group * kDefaultGroupLength), kDefaultGroupLength);
        }
        return password;
    }
}

// Each string in `required` must be non-empty, because its size becomes the bound of a draw. If
// there are more of them than places, the surplus is left out, so callers pass a length of at
// least their count. An error means that random bytes were lacking.
Result<std::string> PasswordGenerator::drawPassword(std::string_view allowed, const std::vector<std::string>& required,
                                                    int length, std::int64_t maxConsecutive) {
    // The required characters go to random places first; the rest is filled in order, each
    // from the allowed characters that would not make a run longer than the limit (so that a
    // limit of 1 over two characters still works, which drawing and discarding would not).
    const auto size = static_cast<std::size_t>(length);
    // A zero character marks a place not yet filled; the filling loop and the run count both
    // depend on that.
    std::string password(size, '\0');
    std::vector<std::size_t> places(size);
    for (std::size_t i = 0; i < size; ++i) places[i] = i;
    // A partial shuffle, so no two required characters get the same place. With four places and a
    // first draw of 2, the list 0 1 2 3 becomes 2 1 0 3: the first class goes to index 2, and the
    // next draws only from 1, 0 and 3. Runs are not checked here, so two equal required characters
    // may land side by side; the caller's check with `satisfies` catches that.
    for (std::size_t k = 0; k < required.size() && k < size; ++k) {
        auto j = uniform(static_cast<std::uint32_t>(size - k));
        auto pick = uniform(static_cast<std::uint32_t>(required[k].size()));
        if (!j) return std::move(j).error();
        if (!pick) return std::move(pick).error();
        std::swap(places[k], places[k + *j]);
        password[places[k]] = required[k][*pick];
    }
    std::string candidates;
    for (std::size_t i = 0; i < size; ++i) {
        if (password[i] != '\0') continue;
        candidates.clear();
        for (char c : allowed) {
            if (maxConsecutive > 0) {
                // Counts the run that `c` would join on both sides, since a required character may
                // already stand to the right. With "a", a gap and "a", putting in another "a"
                // makes 3, which a limit of 2 forbids. Places still empty end the count.
                std::int64_t run = 1;
                for (std::size_t j = i; j > 0 && password[j - 1] == c; --j) ++run;
                for (std::size_t j = i + 1; j < size && password[j] == c; ++j) ++run;
                if (run > maxConsecutive) continue;
            }
            candidates += c;
        }
        if (candidates.empty()) return std::string();  // this attempt cannot finish; the caller tries again
        auto index = uniform(static_cast<std::uint32_t>(candidates.size()));
        if (!index) return std::move(index).error();
        password[i] = candidates[*index];
    }
    return password;
}

// Contradictions that can be seen beforehand are refused before anything is drawn. What remains is
// settled by drawing and checking, and running out of tries is reported as unsatisfiable too.
Result<std::string> PasswordGenerator::passwordMatchingRequirements(const PasswordRequirements& requirements) {
    const Limits limits = limitsOf(requirements);
    const std::string allowed = allowedCharacters(requirements);
    // A space is legal in most rules but a poor choice in a password: use it only when a
    // requirement cannot be met otherwise.
    std::string drawable = allowed;
    // A space that is the only allowed character stays, as removing it would leave nothing to
    // draw.
    if (drawable.size() > 1) std::erase(drawable, ' ');

    std::vector<std::string> required;
    if (requirements.passwordRuleSet) {
        for (const auto& rule : requirements.passwordRuleSet->requiredRules) {
            std::string characters = intersection(rule.asciiCharacters(), drawable);
            // A required class whose only allowed member is the space has nothing in common with
            // `drawable`; the full allowed set then supplies the space.
            if (characters.empty()) characters = intersection(rule.asciiCharacters(), allowed);
            if (characters.empty())
                return generationError(PasswordGenerationErrorCode::Unsatisfiable,
                                       "A required class has no allowed character");
            required.push_back(std::move(characters));
        }
    }
    // Each required class gets a place of its own in drawPassword, so three classes need at least
    // three characters even when no minimum is set, and a password has at least one.
    const std::int64_t minLength = std::max<std::int64_t>({limits.minLength, static_cast<std::int64_t>(required.size()), 1});
    if (limits.maxLength != 0 && limits.maxLength < minLength)
        return generationError(PasswordGenerationErrorCode::Unsatisfiable, "The maximum length is below the minimum length");
    // Far beyond any real field; keeps a hostile minimum from asking for gigabytes.
    if (minLength > 4096) return generationError(PasswordGenerationErrorCode::Unsatisfiable, "The minimum length is too large");

    // The default form is used only if everything it can contain is allowed, its length lies
    // within the limits and each required class is sure to be met. The repetition limit is left
    // out because a default password that breaks it is simply drawn again.
    const bool defaultFormFits =
        containsAll(allowed, kSymbols) && containsAll(allowed, kUpperSymbols) && allowed.find(kGroupSeparator) != std::string::npos &&
        kDefaultStrongPasswordLength >= minLength && (limits.maxLength == 0 || kDefaultStrongPasswordLength <= limits.maxLength) &&
        std::all_of(required.begin(), required.end(), [](const std::string& characters) {
            // The default form promises one character from each of these sets but not which one,
            // so a class must hold a whole set or the separator. A class of all digits qualifies;
            // one of only 0 and 1 does not, and leads to drawPassword.
            return containsAll(characters, kLowerSymbols) || containsAll(characters, kDigitSymbols) ||
                   containsAll(characters, kUpperSymbols) || characters.find(kGroupSeparator) != std::string::npos;
        });
    for (int attempt = 0; attempt < kMaximumAttempts; ++attempt) {
        // The usual length is pulled into the permitted range. The maximum was checked against the
        // minimum above, as clamp requires, and with the minimum held to 4096 the result fits an
        // int even under a huge maximum.
        Result<std::string> password = defaultFormFits
                                           ? strongPassword()
                                           : drawPassword(drawable, required,
                                                          static_cast<int>(std::clamp<std::int64_t>(
                                                              kRuleBasedPasswordLength, minLength,
                                                              limits.maxLength == 0 ? std::numeric_limits<int>::max()
                                                                                    : limits.maxLength)),
                                                          limits.maxConsecutive);
        // Lack of random bytes is passed on at once instead of using up the remaining tries.
        if (!password) return password;
        if (satisfies(*password, requirements)) return password;
    }
    return generationError(PasswordGenerationErrorCode::Unsatisfiable,
                           "No password meets the requirements (too few allowed characters for the repetition limit?)");
}

// Asking for fewer than 3 characters gives 3, so that an upper-case letter, a lower-case letter
// and a digit each have a place. The final 0 sets no repetition limit, so the draw cannot run out
// of candidates and needs no retry.
Result<std::string> PasswordGenerator::alphanumericPassword(int length) {
    static const std::string kAlphanumeric = std::string(kSymbols) + std::string(kUpperSymbols);
    const std::vector<std::string> required{std::string(kUpperSymbols), std::string(kLowerSymbols), std::string(kDigitSymbols)};
    return drawPassword(kAlphanumeric, required, std::max(length, 3), 0);
}

// Tests the form alone, so a password typed by hand in the same form passes too.
bool PasswordGenerator::looksLikeDefaultStrongPassword(std::string_view password) {
    if (password.size() != static_cast<std::size_t>(kDefaultStrongPasswordLength)) return false;
    int uppers = 0;
    bool digit = false;
    bool lower = false;
    for (std::size_t i = 0; i < password.size(); ++i) {
        const char c = password[i];
        // Separators stand after each full group: were the group length 6, they would be at
        // indexes 6 and 13. Any other character there, or a separator elsewhere, rejects the
        // password.
        if ((i + 1) % (kDefaultGroupLength + 1) == 0) {
            if (c != kGroupSeparator) return false;
            continue;
        }
        if (kUpperSymbols.find(c) != std::string_view::npos) ++uppers;
        else if (kDigitSymbols.find(c) != std::string_view::npos) digit = true;
        else if (kLowerSymbols.find(c) != std::string_view::npos) lower = true;
        else return false;
    }
    return uppers == 1 && digit && lower;
}

// Judges any password, wherever it came from, by the merged limits first and the site's character
// rules second.
bool PasswordGenerator::satisfies(std::string_view password, const PasswordRequirements& requirements) {
    const Limits limits = limitsOf(requirements);
    const auto length = static_cast<std::int64_t>(password.size());
    if (length < limits.minLength || (limits.maxLength != 0 && length > limits.maxLength)) return false;
    if (limits.maxConsecutive != 0 && longestRun(password) > limits.maxConsecutive) return false;
    const auto& rules = requirements.passwordRuleSet;
    if (!rules) return true;
    // An empty allowed rule restricts nothing, matching allowedCharacters. The casts to unsigned
    // char below keep bytes above 127 from turning negative where char is signed.
    if (rules->allowedRule && !rules->allowedRule->isEmpty()) {
        for (char c : password)
            if (!rules->allowedRule->contains(static_cast<unsigned char>(c))) return false;
    }
    // One character may meet several classes at once here, although drawPassword reserves a place
    // for each.
    for (const auto& rule : rules->requiredRules) {
        if (std::none_of(password.begin(), password.end(), [&rule](char c) { return rule.contains(static_cast<unsigned char>(c)); }))
            return false;
    }
    return true;
}

}  // namespace outside::marrowin
