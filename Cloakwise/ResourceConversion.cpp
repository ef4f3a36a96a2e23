#include "Cloakwise/ResourceConversion.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

#include "Cloakwise/ListDataHelpers.h"
#include "Cloakwise/Logging.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/CodingSupport.h"

namespace Cloakwise {

using outside::Value;
using outside::log::Priv;
using outside::log::Pub;

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Calls `visitor(std::string_view line)` for each rule line that is valid UTF-8.
template <typename Visitor>
void forEachTextLine(Platform::ByteView data, Visitor&& visitor,
                     IncludeCommentsAndBlankLines include = IncludeCommentsAndBlankLines::No) {
    enumerateListRules(
        data,
        [&](Platform::ByteView line) {
            std::string_view text = Platform::toStringView(line);
            if (outside::coding::isValidUTF8(text)) visitor(text);
        },
        include);
}

// The decimal number at the start of `text`: 0 when it starts with no digit, nothing when it
// does not fit 64 bits.
std::optional<std::uint64_t> leadingDecimal(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::invalid_argument) return 0;
    if (error != std::errc()) return std::nullopt;
    (void)end;
    return value;
}

outside::Result<outside::Data> prettyJSON(const Value& value) {
    auto text = outside::json::encode(value, /*pretty=*/true);
    if (!text) return std::move(text).error();
    return outside::Data(text->begin(), text->end());
}

// Each line as a JSON object; other lines are logged and skipped.
std::vector<Value> rawJSONToDictionaries(Platform::ByteView data) {
    std::vector<Value> objects;
    forEachTextLine(data, [&](std::string_view line) {
        auto parsed = outside::json::decode(line);
        if (!parsed) {
            UQOSLogAPI().error("Failed to deserialize raw JSON content: {}", {Priv(parsed.error().localizedDescription())});
            return;
        }
        if (!parsed->isDictionary()) {
            UQOSLogAPI().error("Failed to deserialize raw JSON content: {}", {Pub("(null)")});
            return;
        }
        objects.push_back(std::move(*parsed));
    });
    return objects;
}

}  // namespace

outside::Error listDataNotFoundError() {
    return outside::Error::withDescription(std::string(kCloakwiseErrorDomain), kListDataNotFoundCode,
                                           "List data not found");
}

outside::Result<outside::Data> createContentExtensionSource(Platform::ByteView listData) {
    if (listData.empty()) return listDataNotFoundError();
    Value::Array rules;
    forEachTextLine(listData, [&](std::string_view line) {
        auto parsed = outside::json::decode(line);
        if (!parsed || !(parsed->isDictionary() || parsed->isArray())) {
            std::string reason = parsed ? "top level is neither an object nor an array" : parsed.error().localizedDescription();
            UQOSLogAPI().error("Failed to serialize content extension source: {}", {Pub(reason)});
            return;
        }
        rules.push_back(std::move(*parsed));
    });
    if (rules.empty()) return listDataNotFoundError();
    return prettyJSON(Value(std::move(rules)));
}

outside::Result<UQLinkFilteringData> createLinkFilteringData(Platform::ByteView listData) {
    if (listData.empty()) return listDataNotFoundError();
    auto rules = std::make_shared<std::vector<UQLinkFilteringRule>>();
    forEachTextLine(listData, [&](std::string_view line) {
        auto fields = split(line, ' ');
        if (fields.size() > 3 || fields[0].empty()) return;
        std::string_view domain = fields.size() >= 2 ? fields[1] : std::string_view();
        std::string_view path = fields.size() == 3 ? fields[2] : std::string_view();
        rules->emplace_back(UQMakeText(std::string(fields[0])), UQMakeText(std::string(domain)), UQMakeText(std::string(path)));
    });
    if (rules->empty()) return listDataNotFoundError();
    return UQLinkFilteringData(std::move(rules));
}

outside::Result<std::vector<UQTrackingDomain>> createTrackerDomainNamesData(Platform::ByteView listData) {
    if (listData.empty()) return listDataNotFoundError();
    std::vector<UQTrackingDomain> domains;
    forEachTextLine(listData, [&](std::string_view line) {
        auto fields = split(line, ';');
        if ((fields.size() != 4 && fields.size() != 5) || fields[0].empty()) return;
        bool fourFields = fields.size() == 4;
        if (!fourFields && fields[4] != "1") return;
        if (fields[3] != "1") return;
        domains.emplace_back(UQMakeText(std::string(fields[0])), UQMakeText(std::string(fields[1])), fourFields);
    });
    if (domains.empty()) return listDataNotFoundError();
    return domains;
}

outside::Result<outside::Data> createTrackerDomainNamesJSONData(Platform::ByteView listData) {
    if (listData.empty()) return listDataNotFoundError();
    Value::Dictionary hosts;
    forEachTextLine(listData, [&](std::string_view line) {
        auto fields = split(line, ';');
        if ((fields.size() != 4 && fields.size() != 5) || fields[0].empty()) return;
        Value::Dictionary entry;
        entry.emplace("dn", Value(fields[1]));
        if (fields.size() == 4) {
            entry.emplace("n", Value(fields[2]));
            entry.emplace("s", Value(fields[3]));
        } else {
            entry.emplace("dnbr", Value(fields[2]));
            entry.emplace("n", Value(fields[3]));
            entry.emplace("s", Value(fields[4]));
        }
        hosts.insert_or_assign(std::string(fields[0]), Value(std::move(entry)));
    });
    if (hosts.empty()) return listDataNotFoundError();
    return prettyJSON(Value(std::move(hosts)));
}

outside::Result<std::vector<UQNetworkAddressRange>> createTrackerNetworkAddressesList(Platform::ByteView listData) {
    if (listData.empty()) return listDataNotFoundError();
    std::vector<UQNetworkAddressRange> ranges;
    forEachTextLine(listData, [&](std::string_view line) {
        auto fields = split(line, ';');
        if (fields.size() != 3 || fields[0].empty()) return;
        auto parts = split(fields[0], '/');
        if (parts.size() != 2 || parts[0].empty()) return;
        bool ipv4 = parts[0].find('.') != std::string_view::npos;
        std::string address(parts[0]);
        std::uint8_t bytes[16] = {};
        if (::inet_pton(ipv4 ? AF_INET : AF_INET6, address.c_str(), bytes) != 1) return;
        // The prefix length is taken as written; one too long for a 64-bit number stays the
        // largest one, as the standard text-to-number conversion gives it.
        const std::uint64_t prefix = leadingDecimal(parts[1]).value_or(std::numeric_limits<std::uint64_t>::max());
        auto record = UQNetworkAddressRange::makeRecord(
            ipv4 ? UQNetworkAddressRange::kFamilyIPv4 : UQNetworkAddressRange::kFamilyIPv6, bytes, ipv4 ? 4 : 16);
        ranges.emplace_back(record, prefix, UQMakeText(std::string(fields[1])), UQMakeText(std::string(fields[2])));
    });
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

outside::Result<UQStorageAccessUserAgentStringQuirksData> createStorageAccessUserAgentStringQuirksData(
    Platform::ByteView listData) {
    if (listData.empty()) return listDataNotFoundError();
    auto objects = rawJSONToDictionaries(listData);
    if (objects.empty()) return listDataNotFoundError();
    return UQStorageAccessUserAgentStringQuirksData(Value(Value::Array(std::move(objects))));
}

outside::Result<UQStorageAccessPromptQuirksData> createStorageAccessPromptQuirksData(Platform::ByteView listData) {
    if (listData.empty()) return listDataNotFoundError();
    auto objects = rawJSONToDictionaries(listData);
    if (objects.empty()) return listDataNotFoundError();
    return UQStorageAccessPromptQuirksData(Value(Value::Array(std::move(objects))));
}

outside::Result<std::vector<UQRestrictedOpenerDomain>> createRestrictedOpenerDomains(Platform::ByteView listData) {
    if (listData.empty()) return listDataNotFoundError();
    std::vector<UQRestrictedOpenerDomain> domains;
    forEachTextLine(listData, [&](std::string_view line) {
        auto fields = split(line, ' ');
        if (fields.size() != 2) return;
        auto type = leadingDecimal(fields[1]);
        if (!type || (*type != 1 && *type != 2)) return;
        domains.emplace_back(UQMakeText(std::string(fields[0])), static_cast<std::int64_t>(*type));
    });
    if (domains.empty()) return listDataNotFoundError();
    return domains;
}

outside::Result<std::vector<UQFingerprintingScript>> createFingerprintingScripts(Platform::ByteView listData) {
    if (listData.empty()) return listDataNotFoundError();
    std::vector<UQFingerprintingScript> scripts;
    forEachTextLine(listData, [&](std::string_view line) {
        auto fields = split(line, ' ');
        if (fields[0].empty()) return;
        bool firstParty = false;
        bool topDomain = false;
        std::uint64_t categories = 0;
        for (std::size_t i = 1; i < fields.size(); ++i) {
            std::string_view field = fields[i];
            if (field.empty()) continue;
            if (field == "fp") {
                firstParty = true;
            } else if (field == "td") {
                topDomain = true;
            } else if (field.front() == '-') {
                std::string_view names = field.substr(1);
                if (names.size() < 2) continue;
                std::vector<std::string> list;
                for (std::string_view name : split(names, ',')) list.emplace_back(name);
                categories = scriptCategoriesFromNames(list);
            } else {
                return;
            }
        }
        scripts.emplace_back(UQMakeText(std::string(fields[0])), firstParty, topDomain, categories);
    });
    return scripts;
}

outside::Result<std::string> createSourceString(Platform::ByteView listData) {
    if (listData.empty()) return listDataNotFoundError();
    std::vector<std::string> lines;
    forEachTextLine(
        listData,
        [&](std::string_view line) {
            // "#", optional white space, digits, ":" and the rest: the number goes.
            if (!line.empty() && line.front() == '#') {
                std::size_t i = 1;
                while (i < line.size() && (line[i] == ' ' || (line[i] >= '\t' && line[i] <= '\r'))) ++i;
                std::size_t digits = i;
                while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
                if (i > digits && i < line.size() && line[i] == ':') {
                    lines.push_back("#" + std::string(line.substr(i + 1)));
                    return;
                }
            }
            lines.emplace_back(line);
        },
        IncludeCommentsAndBlankLines::Yes);
    if (lines.empty()) return listDataNotFoundError();
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

}  // namespace Cloakwise
