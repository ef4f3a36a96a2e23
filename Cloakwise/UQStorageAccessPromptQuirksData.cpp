#include "Cloakwise/UQStorageAccessPromptQuirksData.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "Cloakwise/Logging.h"

using outside::Value;

namespace {

std::optional<std::vector<std::string>> stringArray(const Value& value) {
    const Value::Array* array = value.asArray();
    if (!array) return std::nullopt;
    std::vector<std::string> strings;
    strings.reserve(array->size());
    for (const Value& element : *array) {
        const std::string* s = element.asString();
        if (!s) return std::nullopt;
        strings.push_back(*s);
    }
    return strings;
}

std::string joined(const std::vector<std::string>& strings, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        if (i) text += separator;
        text += strings[i];
    }
    return text;
}

}  // namespace

UQStorageAccessPromptQuirk::UQStorageAccessPromptQuirk(UQSharedText name, const Value::Dictionary& domainData) {
    bool malformed = false;
    bool sawDomains = false;
    bool sawPages = false;
    std::map<std::string, std::vector<std::string>> domains;
    std::vector<std::string> pages;
    for (const auto& [key, value] : domainData) {
        if (key == "quirkDomains") {
            sawDomains = true;
            const Value::Dictionary* map = value.asDictionary();
            if (!map) {
                malformed = true;
                break;
            }
            for (const auto& [domain, paired] : *map) {
                auto strings = stringArray(paired);
                if (!strings) {
                    malformed = true;
                    break;
                }
                domains.emplace(domain, std::move(*strings));
            }
            if (malformed) break;
        } else if (key == "triggerPages") {
            sawPages = true;
            auto strings = stringArray(value);
            if (!strings) {
                malformed = true;
                break;
            }
            pages = std::move(*strings);
        }
    }
    valid_ = !malformed && sawDomains;
    if (!valid_) return;
    if (!sawPages) pages = {"*"};
    name_ = std::move(name);
    quirkDomains_ = std::move(domains);
    triggerPages_ = std::move(pages);
}

std::optional<UQStorageAccessPromptQuirk> UQStorageAccessPromptQuirk::withDomainPairings(const UQSharedText&, const Value::Dictionary&) {
    return std::nullopt;
}

std::string UQStorageAccessPromptQuirk::describeQuirkDomains() const {
    std::string text;
    bool first = true;
    for (const auto& [domain, paired] : quirkDomains_) {
        if (!first) text += "; ";
        text += domain + ": [" + joined(paired, ", ") + "]";
        first = false;
    }
    return text;
}

std::string UQStorageAccessPromptQuirk::description() const {
    if (name().empty()) return describeQuirkDomains();
    return name() + " - " + describeQuirkDomains() + " - [" + joined(triggerPages_, ", ") + "]";
}

UQStorageAccessPromptQuirksData::UQStorageAccessPromptQuirksData(const Value& quirks) {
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
                UQStorageAccessPromptQuirk quirk(UQMakeText(name), *domainData);
                if (quirk.isValid())
                    quirks_.push_back(std::move(quirk));
                else
                    ++skipped;
            }
        }
    } else {
        skipped = std::numeric_limits<std::int32_t>::max();
    }
    skipped_ = static_cast<std::int32_t>(std::min<std::int64_t>(skipped, std::numeric_limits<std::int32_t>::max()));
    if (skipped_ != 0)
        UQOSLogServer().error(
            "UQStorageAccessPromptQuirksData initWithQuirks: skipped {} entries due to malformed entries",
            {outside::log::Pub(skipped_)});
}
