// Removing link-tracking parameters from 100,000 real-looking URLs (about a third carrying
// tracking parameters, some of them limited to a site or a path) with the rules of the
// tracking-parameter list fixture, beside a baseline measured in the same run: RE2 patterns
// over the query string doing the same removal (one pattern to tell whether any listed name
// occurs, then one per group of names sharing their site and path conditions). Both start
// from parsed URLs and give the cleaned URL; the set-up checks that they agree on every URL.
// Goal: faster than the baseline.
#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "Cloakwise/LinkTrackingRemoval.h"
#include "Cloakwise/ListDataHelpers.h"
#include "Cloakwise/ResourceConversion.h"
#include "Cloakwise/Tests/ListServiceStandIn.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Log/Log.h"

namespace {

using outside::URL;

std::string ruleText() {
    std::ifstream file(LUMORA_SOURCE_DIR "/Cloakwise/Tests/Fixtures/QUERY_PARAM.rules", std::ifstream::binary);
    std::stringstream rules;
    rules << file.rdbuf();
    return rules.str();
}

std::map<std::string, UQLinkFilteringConditionals> realRules() {
    Cloakwise::ListHeader header;
    header.remoteList = 2;
    auto bytes = header.bytes();
    std::string data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    data += ruleText();
    auto converted = Cloakwise::createLinkFilteringData(Platform::toByteView(data));
    if (!converted) std::abort();
    return converted->scopedQueryParameters();
}

std::vector<URL> realLookingURLs(std::size_t count) {
    static const char* const kSubdomains[] = {"www.", "m.", "shop.", "news.", "", "item.", "video.", "blog."};
    static const char* const kDomains[] = {"example.com",   "example.net",     "example.org",  "example.co.uk",
                                           "example.fr",    "example.cn",      "sample-store.com", "mynews.co.uk",
                                           "travel-blog.de", "recipes.io",     "city-guide.com.au", "forum.example"};
    static const char* const kPaths[] = {"/", "/news/2024/05/city-council-votes-on-budget", "/Gadget-Case/dp/B0C1X2Y3Z4",
                                         "/article/123456", "/video/a1b2c3", "/search", "/p/12345/blue-shirt",
                                         "/blog/2023/how-to-bake-bread", "/watch", "/products/shoes/running"};
    static const char* const kPlain[] = {"id=48213", "q=winter+jacket", "page=2", "lang=en", "sort=price_asc",
                                         "ref=home", "v=dQw4w9", "color=blue", "size=m", "t=42s", "s=%C3%A9t%C3%A9"};
    static const char* const kTracking[] = {
        "utm_source=newsletter", "utm_medium=email", "utm_campaign=spring_sale_2024", "utm_content=hero_button",
        "utm_term=running+shoes", "fbclid=IwAR2xK9vQ3bL7mN0pZ", "gclid=Cj0KCQjw8J6wBhDXARIsAPo7QA", "mc_eid=a1b2c3d4e5",
        "mc_cid=f6g7h8i9", "si=Kx7pQ2mN", "spm=a2g0o.home.0.0", "pd_rd_r=7f3e2a1b", "pf_rd_p=9c8d7e6f", "xtor=RSS-12",
        "_hsenc=p2ANqtz-8", "smid=share-url", "igshid=MzRlODBiNWFlZA", "msclkid=5b2a9f", "cmpid=rss"};
    std::mt19937 random(7);
    auto pick = [&](const auto& list) { return list[random() % std::size(list)]; };
    std::vector<URL> urls;
    urls.reserve(count);
    while (urls.size() < count) {
        std::string text = "https://";
        text += pick(kSubdomains);
        text += pick(kDomains);
        text += pick(kPaths);
        if (random() % 10 >= 3) {
            bool tracked = random() % 2 == 0;
            int items = 1 + static_cast<int>(random() % 5);
            for (int i = 0; i < items; ++i) {
                text += i ? "&" : "?";
                text += tracked && random() % 2 ? pick(kTracking) : pick(kPlain);
            }
        }
        if (random() % 10 == 0) text += "#section-2";
        if (auto url = URL::parse(text)) urls.push_back(std::move(*url));
    }
    return urls;
}

// The baseline: RE2 over the padded query "&<query>&".
class RE2Baseline {
public:
    explicit RE2Baseline(const std::map<std::string, UQLinkFilteringConditionals>& table) {
        std::map<std::pair<std::set<std::string>, std::vector<std::string>>, std::vector<std::string>> grouped;
        std::string all;
        for (const auto& [name, conditions] : table) {
            grouped[{conditions.domains, conditions.paths}].push_back(name);
            all += (all.empty() ? "" : "|") + RE2::QuoteMeta(name);
        }
        anyName_ = std::make_unique<RE2>("(?:^|&)(?:" + all + ")(?:[=&]|$)");
        for (const auto& [conditions, names] : grouped) {
            std::string alternatives;
            for (const auto& name : names) alternatives += (alternatives.empty() ? "" : "|") + RE2::QuoteMeta(name);
            groups_.push_back(Group{conditions.first, conditions.second,
                                    std::make_unique<RE2>("(?:&(?:" + alternatives + ")(?:=[^&]*)?)+&")});
        }
    }

    std::optional<URL> clean(const URL& url) const {
        const std::optional<std::string>& query = url.percentEncodedQuery();
        if (!query || query->empty() || !RE2::PartialMatch(*query, *anyName_)) return std::nullopt;
        auto domain = url.host() ? outside::highLevelDomain(*url.host()) : std::nullopt;
        if (!domain || domain->empty()) return std::nullopt;
        std::string padded = "&" + *query + "&";
        std::optional<std::string> path;
        bool changed = false;
        for (const Group& group : groups_) {
            if (!group.domains.empty() && !group.domains.contains(*domain)) continue;
            if (!group.paths.empty()) {
                if (!path) path = url.path();
                bool inPath = false;
                for (const auto& p : group.paths) inPath = inPath || path->find(p) != std::string::npos;
                if (!inPath) continue;
            }
            changed = RE2::GlobalReplace(&padded, *group.pattern, "&") > 0 || changed;
        }
        if (!changed) return std::nullopt;
        std::string_view kept = padded.size() <= 1 ? std::string_view() : std::string_view(padded).substr(1, padded.size() - 2);
        return url.withQuery(kept.empty() ? std::nullopt : std::optional<std::string_view>(kept));
    }

private:
    struct Group {
        std::set<std::string> domains;
        std::vector<std::string> paths;
        std::unique_ptr<RE2> pattern;
    };
    std::unique_ptr<RE2> anyName_;
    std::vector<Group> groups_;
};

struct Fixture {
    std::map<std::string, UQLinkFilteringConditionals> rules = realRules();
    std::vector<URL> urls = realLookingURLs(100'000);
    RE2Baseline baseline{rules};
    cloakwise_test::ListServiceStandIn service;

    Fixture() {
        outside::log::setSinkForTesting([](const outside::log::Record&) {});
        // The shared resources read the list from the stand-in service once, as a host's first
        // link does.
        service.putList(Backend::RemoteList::QUERY_PARAM, ruleText());
        service.install();
        UQResources::sharedInstance()->_waitForCachedLinkFilteringData();
        std::size_t changed = 0;
        for (const URL& url : urls) {
            URL ours = Cloakwise::filterUsingCachedParameters(url);
            auto theirs = baseline.clean(url);
            if (ours != theirs.value_or(url)) {
                std::fprintf(stderr, "disagree on %s\n", url.absoluteString().c_str());
                std::abort();
            }
            changed += theirs.has_value();
        }
        std::fprintf(stderr, "%zu of %zu URLs lose tracking parameters\n", changed, urls.size());
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_FilterUsingCachedParameters(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::size_t length = 0;
        for (const URL& url : f.urls) length += Cloakwise::filterUsingCachedParameters(url).absoluteString().size();
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.urls.size()));
}
BENCHMARK(BM_FilterUsingCachedParameters)->Unit(benchmark::kMillisecond);

void BM_Baseline_RE2OverQuery(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::size_t changed = 0;
        for (const URL& url : f.urls) changed += f.baseline.clean(url).has_value();
        benchmark::DoNotOptimize(changed);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * f.urls.size()));
}
BENCHMARK(BM_Baseline_RE2OverQuery)->Unit(benchmark::kMillisecond);

}  // namespace
