// Keyed archives of 10,000 small objects (credential-identity sized), encoded each to its own
// archive and decoded back with an allowed-class check, beside the same fields put through
// nlohmann's CBOR (to_cbor / from_cbor) as the baseline.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "Outside/Base/KeyedArchive.h"

namespace {

constexpr int kObjects = 10000;

struct Identity : outside::SecureCoding {
    std::int64_t rowIdentifier = 0, serviceIdentifierType = 0, rank = 0;
    std::string serviceIdentifier, externalRecordIdentifier, user, serviceDisplayName;

    std::string_view archiveClassName() const override { return "BenchIdentity"; }
    void encodeWithCoder(outside::KeyedArchiver& c) const override {
        c.encodeInt64("rowIdentifier", rowIdentifier);
        c.encodeString("serviceIdentifier", serviceIdentifier);
        c.encodeInt64("serviceIdentifierType", serviceIdentifierType);
        c.encodeString("externalRecordIdentifier", externalRecordIdentifier);
        c.encodeString("user", user);
        c.encodeInt64("rank", rank);
        c.encodeString("serviceDisplayName", serviceDisplayName);
    }
    static std::shared_ptr<outside::SecureCoding> decode(outside::KeyedUnarchiver& c) {
        auto i = std::make_shared<Identity>();
        i->rowIdentifier = c.decodeInt64("rowIdentifier");
        i->serviceIdentifier = c.decodeString("serviceIdentifier").value_or("");
        i->serviceIdentifierType = c.decodeInt64("serviceIdentifierType");
        i->externalRecordIdentifier = c.decodeString("externalRecordIdentifier").value_or("");
        i->user = c.decodeString("user").value_or("");
        i->rank = c.decodeInt64("rank");
        i->serviceDisplayName = c.decodeString("serviceDisplayName").value_or("");
        return i;
    }

    nlohmann::json toJSON() const {
        return {{"rowIdentifier", rowIdentifier},   {"serviceIdentifier", serviceIdentifier},
                {"serviceIdentifierType", serviceIdentifierType}, {"externalRecordIdentifier", externalRecordIdentifier},
                {"user", user},                     {"rank", rank},
                {"serviceDisplayName", serviceDisplayName}};
    }
    static Identity fromJSON(const nlohmann::json& j) {
        Identity i;
        i.rowIdentifier = j.at("rowIdentifier").get<std::int64_t>();
        i.serviceIdentifier = j.at("serviceIdentifier").get<std::string>();
        i.serviceIdentifierType = j.at("serviceIdentifierType").get<std::int64_t>();
        i.externalRecordIdentifier = j.at("externalRecordIdentifier").get<std::string>();
        i.user = j.at("user").get<std::string>();
        i.rank = j.at("rank").get<std::int64_t>();
        i.serviceDisplayName = j.at("serviceDisplayName").get<std::string>();
        return i;
    }
};

const std::vector<Identity>& identities() {
    static const std::vector<Identity> all = [] {
        outside::KeyedArchive::registerClass("BenchIdentity", Identity::decode);
        std::vector<Identity> v(kObjects);
        for (int n = 0; n < kObjects; ++n) {
            auto& i = v[static_cast<std::size_t>(n)];
            i.rowIdentifier = n;
            i.serviceIdentifier = "https://login" + std::to_string(n) + ".example.com/";
            i.serviceIdentifierType = 1;
            i.externalRecordIdentifier = "record-" + std::to_string(n * 7919);
            i.user = "user" + std::to_string(n) + "@example.com";
            i.rank = n % 10;
            i.serviceDisplayName = "Example " + std::to_string(n);
        }
        return v;
    }();
    return all;
}

void KeyedArchiveEncode(benchmark::State& state) {
    const auto& all = identities();
    for (auto _ : state) {
        for (const auto& i : all) benchmark::DoNotOptimize(outside::KeyedArchiver::archivedData(i));
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void KeyedArchiveDecode(benchmark::State& state) {
    std::vector<outside::Data> archives;
    for (const auto& i : identities()) archives.push_back(*outside::KeyedArchiver::archivedData(i));
    for (auto _ : state) {
        for (const auto& a : archives) {
            auto r = outside::KeyedUnarchiver::unarchivedObjectOfClasses<Identity>(a, {"BenchIdentity"});
            if (!r) state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BaselineNlohmannCBOREncode(benchmark::State& state) {
    const auto& all = identities();
    for (auto _ : state) {
        for (const auto& i : all) benchmark::DoNotOptimize(nlohmann::json::to_cbor(i.toJSON()));
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

void BaselineNlohmannCBORDecode(benchmark::State& state) {
    std::vector<std::vector<std::uint8_t>> encoded;
    for (const auto& i : identities()) encoded.push_back(nlohmann::json::to_cbor(i.toJSON()));
    for (auto _ : state) {
        for (const auto& e : encoded) benchmark::DoNotOptimize(Identity::fromJSON(nlohmann::json::from_cbor(e)));
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}

}  // namespace

BENCHMARK(KeyedArchiveEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BaselineNlohmannCBOREncode)->Unit(benchmark::kMillisecond);
BENCHMARK(KeyedArchiveDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BaselineNlohmannCBORDecode)->Unit(benchmark::kMillisecond);
