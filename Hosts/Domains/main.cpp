// lumora-domains: prints the registrable domain of each URL it is given (arguments, or one per
// line of the files named with -f) and remembers the last one in the user's defaults.
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/ReadInput.h"
#include "Outside/Base/URL.h"

namespace {

constexpr const char* kDefaultsDomain = "com.zantic.lumora-domains";
constexpr const char* kLastDomainKey = "lastHighLevelDomain";
// URL lists are read whole; a larger input (or an endless one such as a device) is refused.
constexpr std::size_t kMaximumInputBytes = 16u << 20;

constexpr const char* kSynopsis =
    "usage: lumora-domains [URL ...] [-f FILE ...]\n"
    "       lumora-domains --help\n"
    "Prints the registrable domain of each URL; with no URL, prints the last one seen.\n";

int usage() {
    std::cerr << kSynopsis;
    return 2;
}

int help() {
    std::cout << kSynopsis
              << "\nOptions:\n"
                 "  -f FILE      read URLs from FILE, one a line (at most 16 MiB; # starts a comment line)\n"
                 "  --help, -h   print this help\n"
                 "\nSee the manual: man lumora-domains (docs/man/lumora-domains.1.md)\n";
    return 0;
}

// Returns false when the URL or its host could not be read.
bool describe(const std::string& text, std::optional<std::string>& last) {
    auto url = outside::URL::parse(text);
    if (!url || !url->host() || url->host()->empty()) {
        std::cout << text << "\tnot a URL with a host\n";
        return false;
    }
    const std::string& host = *url->host();
    auto domain = outside::highLevelDomain(host);
    std::cout << text << '\t' << host << '\t' << domain.value_or("(no registrable domain)") << '\n';
    if (domain) last = domain;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> urls;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") return help();
        if (arg == "-f") {
            if (++i == argc) return usage();
            auto bytes = outside::readInput(argv[i], kMaximumInputBytes);
            if (!bytes) {
                std::cerr << "lumora-domains: cannot read " << argv[i] << ": " << bytes.error().localizedDescription()
                          << (bytes.error().code == EFBIG ? " (at most 16 MiB of URLs are read)" : "") << '\n';
                return 1;
            }
            std::istringstream in(std::string(bytes->begin(), bytes->end()));
            for (std::string line; std::getline(in, line);) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (!line.empty() && line[0] != '#') urls.push_back(line);
            }
            continue;
        }
        // A URL never starts with "-": anything else so written is an option this program lacks.
        if (arg.starts_with('-')) {
            std::cerr << "lumora-domains: unknown option " << arg << '\n';
            return usage();
        }
        urls.push_back(arg);
    }

    auto defaults = outside::Defaults::forDomain(kDefaultsDomain);
    if (!defaults) {
        std::cerr << "lumora-domains: " << defaults.error().localizedDescription() << '\n';
        return 1;
    }
    if (auto loadError = (*defaults)->lastLoadError())
        std::cerr << "lumora-domains: defaults were set aside: " << loadError->localizedDescription() << '\n';

    if (urls.empty()) {
        auto last = (*defaults)->stringForKey(kLastDomainKey);
        std::cout << (last ? *last : std::string("(no domain seen yet)")) << '\n';
        return 0;
    }

    std::optional<std::string> last;
    bool allRead = true;
    for (const auto& u : urls) allRead = describe(u, last) && allRead;
    if (last) {
        (*defaults)->setObject(outside::Value(*last), kLastDomainKey);
        if (auto s = (*defaults)->synchronize(); !s) {
            std::cerr << "lumora-domains: could not save defaults: " << s.error().localizedDescription() << '\n';
            return 1;
        }
    }
    return allRead ? 0 : 1;
}
