/*
 * Wraps a generated password record in a value with its own identity, and derives from it the
 * texts a list shows, a host search, equality and hashes. make copies host, password and date into
 * the ID, so comparing and hashing start from the ID and turn to the record afterwards. The texts
 * read the record itself and need it to be non-null, while search, equality and hashing accept a
 * null one.
 */
#include "Lockwell/ImportExport/VXGeneratedPassword.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <cmath>
#include <ctime>
#include <vector>

#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Lockwell/SharedComponents/VXRelativeDateTimeFormatter.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"

namespace {

// Shifts of the seed go into the mix, so the order of the calls matters: the same parts combined
// in another order generally give another hash.
std::size_t combine(std::size_t seed, std::size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

bool isSameLocalDay(outside::Date a, outside::Date b) {
    // Rounds down before the cast, which alone would cut toward zero: -0.5 has to become second
    // -1, not 0.
    const std::time_t ta = static_cast<std::time_t>(std::floor(a.unixSeconds()));
    const std::time_t tb = static_cast<std::time_t>(std::floor(b.unixSeconds()));
    std::tm da{}, db{};
    localtime_r(&ta, &da);
    localtime_r(&tb, &db);
    // The day of the year needs the year beside it, as January 1 is day 0 in each year. 23:59 and
    // 00:01 the next morning differ, though only two minutes apart.
    return da.tm_year == db.tm_year && da.tm_yday == db.tm_yday;
}

}  // namespace

VXGeneratedPassword VXGeneratedPassword::make(KRTGeneratedPasswordPtr record) {
    ID id;
    if (const auto& space = record->protectionSpace()) {
        id.host = space->host;
    } else {
        // A record without a protection space gets the sentinel as its host, so the ID always has
        // one to compare and hash.
        id.host = KRTGeneratedPassword::privateBrowsingSentinel();
    }
    id.password = record->password().value_or("");
    id.generationDate = record->generationDate();
    return VXGeneratedPassword{std::move(id), std::move(record)};
}

std::string VXGeneratedPassword::title() const {
    const KRTGeneratedPassword& record = *generatedPassword;
    switch (record.serviceIdentifierType()) {
    case KRTGeneratedPassword::domain:
    case KRTGeneratedPassword::url:
        // Falls back to the full host when no high-level domain can be derived from it.
        if (const auto& space = record.protectionSpace()) return lumora_highLevelDomainForPasswordManager(space->host).value_or(space->host);
        return KRTLookUpLocalizedString("from Private Browsing");
    case KRTGeneratedPassword::app:
        if (const auto& name = record.displayName()) {
            const std::string format = KRTLookUpLocalizedString("%@ app");
            auto filled = outside::formatLocalized(format, {outside::Value(*name)});
            // If the localized format cannot be filled, the bare name is shown instead.
            return filled.ok() ? std::move(filled).value() : *name;
        }
        return KRTLookUpLocalizedString("from unknown app");
    default: return KRTLookUpLocalizedString("from unknown app");
    }
}

std::string VXGeneratedPassword::subtitle() const { return subtitle(outside::dispatch::wallNow()); }

std::string VXGeneratedPassword::subtitle(outside::Date now) const {
    const outside::Date date = generatedPassword->generationDate();
    // The calendar day decides, not the time elapsed: at 00:01, a password made at 23:59 already
    // takes the relative wording below.
    if (isSameLocalDay(date, now)) {
        const VXDateFormatter formatter(VXDateFormatter::Style::medium, VXDateFormatter::Style::shortStyle, /*relative=*/true);
        return formatter.format(date);
    }
    return historyRelativeDateFormatter().localizedString(date, now);
}

bool VXGeneratedPassword::protectionSpaceHostContains(const std::string& term) const {
    // Mixing an optional with nullopt yields a temporary, which the const reference keeps alive
    // until the function returns.
    const auto& space = generatedPassword ? generatedPassword->protectionSpace() : std::nullopt;
    if (!space || term.empty()) return false;
    // Letter case as the person's language has it (a Turkish capital I is a dotless i), then
    // folded, so that the rest of case (a sharp s and "SS") compares alike.
    const icu::Locale& locale = icu::Locale::getDefault();
    icu::UnicodeString host = icu::UnicodeString::fromUTF8(space->host);
    icu::UnicodeString needle = icu::UnicodeString::fromUTF8(term);
    host.toLower(locale).foldCase();
    needle.toLower(locale).foldCase();
    // A match at the very start has index 0, and a miss gives -1.
    return host.indexOf(needle) >= 0;
}

bool operator==(const VXGeneratedPassword& a, const VXGeneratedPassword& b) {
    if (!(a.id == b.id)) return false;
    // Covers two null records as well as a shared one, and spares the deeper comparison.
    if (a.generatedPassword == b.generatedPassword) return true;
    return a.generatedPassword && b.generatedPassword && a.generatedPassword->isEqual(*b.generatedPassword);
}

std::size_t std::hash<VXGeneratedPassword::ID>::operator()(const VXGeneratedPassword::ID& id) const noexcept {
    std::size_t h = std::hash<std::string>{}(id.host);
    h = combine(h, std::hash<std::string>{}(id.password));
    return combine(h, std::hash<double>{}(id.generationDate.secondsSinceReferenceDate));
}

std::size_t std::hash<VXGeneratedPassword>::operator()(const VXGeneratedPassword& value) const noexcept {
    const std::size_t h = std::hash<VXGeneratedPassword::ID>{}(value.id);
    // Equal values must hash alike, so this relies on records that are isEqual having the same
    // hash. With a null record the ID's hash stands alone.
    return value.generatedPassword ? combine(h, value.generatedPassword->hash()) : h;
}
