/*
 * Turns decoded list data into storage access prompt quirks, dropping malformed entries and
 * counting them rather than failing the whole list. The data constructor walks the array and
 * builds one quirk per named entry; the quirk's constructor checks the shape and sets the validity
 * flag that decides whether it is kept. Accessors then read straight from the dictionary the quirk
 * holds, with static fallbacks for absent keys.
 */
#include "Cloakwise/UQStorageAccessPromptQuirksData.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "Cloakwise/Logging.h"

using outside::Value;

namespace {

// An empty array passes; one element that is not text fails the whole array.
bool isTextArray(const Value& value) {
    const Value::Array* array = value.asArray();
    if (!array) return false;
    for (const Value& element : *array)
        if (!element.asString()) return false;
    return true;
}

// The text elements of `array` (none: no array) joined by `separator`.
std::string joined(const Value::Array* array, std::string_view separator) {
    std::string text;
    // A flag, because testing `text` for emptiness would lose the separator after an empty first
    // element. Skipped elements leave it alone: "a", 5, "b" gives "a, b".
    bool first = true;
    if (array) {
        for (const Value& element : *array) {
            const std::string* s = element.asString();
            if (!s) continue;
            if (!first) text += separator;
            text += *s;
            first = false;
        }
    }
    return text;
}

const Value& entry(const UQSharedDomainData& data, std::string_view key) {
    // Static, since a reference to it is returned for missing data or a missing key.
    static const Value none;
    if (!data) return none;
    auto it = data->find(key);
    return it == data->end() ? none : it->second;
}

}  // namespace

UQStorageAccessPromptQuirk::UQStorageAccessPromptQuirk(UQSharedText name, UQSharedDomainData domainData) {
    bool malformed = false;
    bool sawDomains = false;
    // Null data is walked as an empty dictionary, so it ends up invalid for lack of
    // "quirkDomains". Unknown keys are ignored.
    for (const auto& [key, value] : domainData ? *domainData : Value::Dictionary{}) {
        if (key == "quirkDomains") {
            sawDomains = true;
            const Value::Dictionary* map = value.asDictionary();
            malformed = !map;
            for (auto it = map ? map->begin() : Value::Dictionary::const_iterator{}; map && it != map->end() && !malformed; ++it)
                malformed = !isTextArray(it->second);
        } else if (key == "triggerPages") {
            malformed = !isTextArray(value);
        }
        if (malformed) break;
    }
    // "quirkDomains" is required but may be empty; "triggerPages" is optional. A dictionary with
    // "triggerPages" alone is invalid.
    valid_ = !malformed && sawDomains;
    // An invalid quirk keeps neither name nor data.
    if (!valid_) return;
    name_ = std::move(name);
    domainData_ = std::move(domainData);
}

const Value::Dictionary& UQStorageAccessPromptQuirk::quirkDomains() const {
    static const Value::Dictionary none;
    const Value::Dictionary* domains = entry(domainData_, "quirkDomains").asDictionary();
    return domains ? *domains : none;
}

// Valid data without "triggerPages" means every page and gives "*", while an empty array stays
// empty. A quirk without data gives no pages.
const Value::Array& UQStorageAccessPromptQuirk::triggerPages() const {
    static const Value::Array none;
    static const Value::Array everyPage{Value("*")};
    if (!domainData_) return none;
    const Value::Array* pages = entry(domainData_, "triggerPages").asArray();
    return pages ? *pages : everyPage;
}

std::optional<UQStorageAccessPromptQuirk> UQStorageAccessPromptQuirk::withDomainPairings(const UQSharedText&, const Value::Dictionary&) {
    return std::nullopt;
}

// Domain "a" paired with "b" and "c", then "d" with "e", reads "a: [b, c]; d: [e]".
std::string UQStorageAccessPromptQuirk::describeQuirkDomains() const {
    std::string text;
    bool first = true;
    for (const auto& [domain, paired] : quirkDomains()) {
        if (!first) text += "; ";
        text += domain + ": [" + joined(paired.asArray(), ", ") + "]";
        first = false;
    }
    return text;
}

std::string UQStorageAccessPromptQuirk::description() const {
    if (name().empty()) return describeQuirkDomains();
    return name() + " - " + describeQuirkDomains() + " - [" + joined(&triggerPages(), ", ") + "]";
}

UQStorageAccessPromptQuirksData::UQStorageAccessPromptQuirksData(const Value& quirks) {
    // Counted in 64 bits and capped below, so narrowing cannot overflow. An element that is not a
    // dictionary counts once; inside a dictionary each bad entry counts separately.
    std::int64_t skipped = 0;
    if (const Value::Array* elements = quirks.asArray()) {
        for (const Value& element : *elements) {
            const Value::Dictionary* map = element.asDictionary();
            if (!map) {
                ++skipped;
                continue;
            }
            for (const auto& [name, data] : *map) {
                const Value::Dictionary* domainData = data.asDictionary();
                if (!domainData) {
                    ++skipped;
                    continue;
                }
                // The decoded line is the maker's; each quirk gets its data as a container of its
                // own, which it then shares.
                UQStorageAccessPromptQuirk quirk(UQMakeText(name), std::make_shared<Value::Dictionary>(*domainData));
                if (quirk.isValid())
                    quirks_.push_back(std::move(quirk));
                else
                    ++skipped;
            }
        }
    } else {
        // Input that is not an array has no entries to count, so the largest 32-bit value marks
        // the whole of it as unusable.
        skipped = std::numeric_limits<std::int32_t>::max();
    }
    skipped_ = static_cast<std::int32_t>(std::min<std::int64_t>(skipped, std::numeric_limits<std::int32_t>::max()));
    if (skipped_ != 0)
        UQOSLogServer().error(
            "UQStorageAccessPromptQuirksData initWithQuirks: skipped {} entries due to malformed entries",
            {outside::log::Pub(skipped_)});
}
