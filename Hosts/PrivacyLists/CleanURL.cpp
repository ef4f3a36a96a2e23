// lumora-privacy-lists clean-url [TEXT...]: removes link-tracking parameters from the links in
// each TEXT (or in each line of standard input when none is given) and prints the result, one
// per line. The rules are the stored "QUERY_PARAM" list file, as the service keeps it.
#include "Hosts/PrivacyLists/CleanURL.h"

#include <cstdio>
#include <string>

#include "Cloakwise/FixedLinkFilteringData.h"
#include "Cloakwise/LinkTrackingRemoval.h"
#include "Cloakwise/ListDataHelpers.h"
#include "Cloakwise/PathHelpers.h"
#include "Cloakwise/ResourceConversion.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/ReadInput.h"

namespace privacy_lists {

namespace {

// A list file is at most a few megabytes; anything larger is not one.
constexpr std::size_t kListFileLimit = 64 * 1024 * 1024;
// A line of text to clean; a longer one (or one that never ends) is refused.
constexpr std::size_t kMaximumLineBytes = 1024 * 1024;

}  // namespace

int cleanURLs(int count, char** texts) {
    auto cache = Platform::getUserCacheDirectory();
    if (!cache) return 1;
    std::string path = Platform::stringByAppendingPathComponent(
        Platform::stringByAppendingPathComponent(*cache, "com.zantic.Cloakwise"), "QUERY_PARAM.uqlist");
    auto file = outside::readFile(path, kListFileLimit);
    if (!file) {
        std::fprintf(stderr, "cannot read %s (put a QUERY_PARAM list first): %s\n", path.c_str(),
                     file.error().localizedDescription().c_str());
        return 1;
    }
    // A damaged list is not used; the service fetches it again the next time it starts.
    if (!Cloakwise::listChecksumMatches(Platform::ByteView(file->data(), file->size()))) {
        std::fprintf(stderr, "%s fails its checksum: the list is damaged and not used\n", path.c_str());
        return 1;
    }
    auto rules = Cloakwise::createLinkFilteringData(Platform::ByteView(file->data(), file->size()));
    if (!rules) {
        std::fprintf(stderr, "%s holds no rules\n", path.c_str());
        return 1;
    }
    Cloakwise::FixedLinkFilteringData source(Cloakwise::ScopedQueryParameters(rules->scopedQueryParameters()));
    auto clean = [&](const std::string& text) {
        std::printf("%s\n", Cloakwise::_uq_stringByRemovingTrackingInformationFromURLs(text, source).c_str());
    };
    if (count == 0) {
        for (;;) {
            auto line = outside::readStandardInputLine(kMaximumLineBytes);
            if (!line) {
                std::fprintf(stderr, "%s\n", line.error().localizedDescription().c_str());
                return 1;
            }
            if (!*line) break;
            clean(**line);
        }
    } else {
        for (int i = 0; i < count; ++i) clean(texts[i]);
    }
    return 0;
}

}  // namespace privacy_lists
