// Registrable-domain lookup of a realistic list of hosts: outside::highLevelDomain (host
// normalisation, address check, Public Suffix List lookup) beside libpsl called directly on
// the same, already normalised hosts, measured in the same run.
#include <benchmark/benchmark.h>
#include <libpsl.h>

#include <string>
#include <vector>

#include "Outside/Base/HighLevelDomain.h"

namespace {

// 25 hosts, already lower case and with the international name in its xn-- form, because the
// direct libpsl call does no normalising of its own. They mix one-label suffixes, longer ones such
// as co.uk, and shared hosting names such as github.io.
const std::vector<std::string>& hosts() {
    static const std::vector<std::string> list = {
        "www.example.com", "accounts.example.co.uk", "mail.example.org", "login.microsoftonline.com",
        "a.b.example.co.uk", "shop.example.com.au", "alice.github.io", "api.service.example.net",
        "static.cdn.example.jp", "secure.bank.example.de", "www.city.kawasaki.jp", "news.example.ck",
        "id.example.fr", "app.example.io", "auth.example.dev", "www.xn--bcher-kva.de", "m.example.com.br",
        "portal.example.gov.uk", "sso.example.edu", "www.example.co.nz", "login.example.blogspot.com",
        "my.example.s3.amazonaws.com", "signin.example.ca", "example.com", "www.example.in",
    };
    return list;
}

void BM_highLevelDomain(benchmark::State& state) {
    const auto& list = hosts();
    for (auto _ : state) {
        // DoNotOptimize keeps the compiler from dropping a lookup whose result is unused.
        for (const auto& host : list) benchmark::DoNotOptimize(outside::highLevelDomain(host));
    }
    // Counts hosts, not passes over the list: 1,000 iterations are 25,000 items.
    state.SetItemsProcessed(std::int64_t(state.iterations() * list.size()));
}

void BM_baselineLibpslDirect(benchmark::State& state) {
    // Loaded once before the loop, so the baseline times lookups only.
    const psl_ctx_t* psl = psl_latest(nullptr);
    const auto& list = hosts();
    for (auto _ : state) {
        // For "a.b.example.co.uk" the answer is "example.co.uk", returned as a pointer into the
        // host's own characters, so nothing is allocated or freed.
        for (const auto& host : list) benchmark::DoNotOptimize(psl_registrable_domain(psl, host.c_str()));
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * list.size()));
    psl_free(const_cast<psl_ctx_t*>(psl));
}

}  // namespace

BENCHMARK(BM_baselineLibpslDirect);
BENCHMARK(BM_highLevelDomain);
