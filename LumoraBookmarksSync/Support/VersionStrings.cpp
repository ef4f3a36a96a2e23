#include "LumoraBookmarksSync/Support/VersionStrings.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace {

std::vector<std::uint64_t> versionParts(std::string_view version) {
    std::vector<std::uint64_t> parts;
    while (true) {
        auto dot = version.find('.');
        auto part = version.substr(0, dot);
        std::uint64_t value = 0;
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        parts.push_back(error == std::errc() && end == part.data() + part.size() ? value : 0);
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    return parts;
}

// <0, 0 or >0 as `a` is older than, the same as, or newer than `b`.
int compareVersions(std::string_view a, std::string_view b) {
    auto pa = versionParts(a), pb = versionParts(b);
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const auto x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace

bool lumora_isVersionStringGreaterThanVersionString(std::string_view version, std::string_view other) {
    return compareVersions(version, other) > 0;
}

bool lumora_isVersionStringBetweenVersionStrings(std::string_view version, std::string_view low, std::string_view high) {
    return compareVersions(version, low) >= 0 && compareVersions(version, high) <= 0;
}

bool lumora_isVersionStringGreaterThanOrEqualToVersionString(std::string_view version, std::string_view other) {
    return compareVersions(version, other) >= 0;
}

std::string lumora_stringByNormalizingVersionString(std::string_view version) {
    std::size_t end = 0;
    while (end < version.size() && ((version[end] >= '0' && version[end] <= '9') || (version[end] == '.' && end > 0 && version[end - 1] != '.'))) ++end;
    std::string out(version.substr(0, end));
    while (!out.empty() && out.back() == '.') out.pop_back();
    return out.empty() ? "0" : out;
}
