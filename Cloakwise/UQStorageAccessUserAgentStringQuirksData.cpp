/*
 * Turns a decoded JSON array of domain-to-text objects into one flat list of quirks, in the order
 * the objects yield their pairs. Nothing is merged, so a domain named in two objects gives two
 * quirks.
 */
#include "Cloakwise/UQStorageAccessUserAgentStringQuirksData.h"

#include <algorithm>
#include <limits>

#include "Cloakwise/Logging.h"

using outside::Value;

UQStorageAccessUserAgentStringQuirksData::UQStorageAccessUserAgentStringQuirksData(const Value& quirks) {
    std::int64_t skipped = 0;
    if (const Value::Array* elements = quirks.asArray()) {
        for (const Value& element : *elements) {
            const Value::Dictionary* map = element.asDictionary();
            // An element that is no object counts as one skipped entry: [{"a": "x", "b": 1}, 7]
            // gives one quirk and a count of 2.
            if (!map) {
                ++skipped;
                continue;
            }
            for (const auto& [domain, agent] : *map) {
                if (const std::string* text = agent.asString())
                    quirks_.emplace_back(UQMakeText(domain), UQMakeText(*text));
                else
                    ++skipped;
            }
        }
    }
    // Counted in 64 bits and clamped, so the narrowing cannot wrap to a negative count.
    skipped_ = static_cast<std::int32_t>(std::min<std::int64_t>(skipped, std::numeric_limits<std::int32_t>::max()));
    if (skipped_ != 0)
        UQOSLogServer().error(
            "UQStorageAccessUserAgentStringQuirksData initWithQuirks: skipped {} entries due to unexpected class types",
            {outside::log::Pub(skipped_)});
}
