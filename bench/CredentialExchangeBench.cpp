// Exporting 10,000 accounts to the exchange JSON and importing them back, beside the project's
// streaming JSON writer and its reader over the same document, in one run.
#include <benchmark/benchmark.h>

#include <string>

#include "Outside/Base/Coding.h"

#include "Keystile/CredentialExchange/HZExportedCredentialData.h"

namespace {

constexpr int kAccounts = 10000;

using FieldType = HZImportableEditableField::FieldType;

HZImportableEditableField field(FieldType type, std::string value, int id) {
    return {outside::Data{std::uint8_t(id), std::uint8_t(id >> 8), 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, type, std::move(value),
            std::nullopt};
}

// Each account as the password manager exports it: a login with its site, every third with a
// verification code, every fifth with a note, every tenth with a passkey.
const HZExportedCredentialData& data() {
    static const HZExportedCredentialData made = [] {
        HZImportableAccount account;
        account.id = outside::Data(16, 1);
        for (int i = 0; i < kAccounts; ++i) {
            const std::string n = std::to_string(i);
            HZImportableItem item;
            item.id = outside::Data{std::uint8_t(i), std::uint8_t(i >> 8), 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
            item.created = outside::Date{700000000.0 + i};
            item.lastModified = outside::Date{710000000.5 + i};
            item.title = "site" + n + ".example";
            item.scope = HZImportableCredentialScope{{*outside::URL::parse("https://site" + n + ".example")}, {}};
            item.credentials.push_back({HZImportableCredential::BasicAuthentication{
                field(FieldType::string, "user" + n + "@mail.example", 2 * i), field(FieldType::concealedString, "p@ss-Word-" + n, 2 * i + 1)}});
            if (i % 3 == 0) {
                HZImportableCredential::TOTP totp;
                totp.secret = outside::Data(20, std::uint8_t(i));
                totp.period = 30;
                totp.digits = 6;
                totp.userName = "user" + n;
                item.credentials.push_back({totp});
            }
            if (i % 5 == 0) item.credentials.push_back({HZImportableCredential::Note{field(FieldType::string, "a note for " + n, i)}});
            if (i % 10 == 0) {
                HZImportableCredential::Passkey passkey;
                passkey.credentialID = outside::Data(16, std::uint8_t(i));
                passkey.relyingPartyIdentifier = "site" + n + ".example";
                passkey.userName = passkey.userDisplayName = "user" + n;
                passkey.userHandle = outside::Data(32, 9);
                passkey.key = outside::Data(138, 5);
                item.credentials.push_back({passkey});
            }
            account.items.push_back(std::move(item));
        }
        std::vector<HZImportableAccount> accounts;
        accounts.push_back(std::move(account));
        return HZExportedCredentialData(std::move(accounts), HZExportedCredentialData::FormatVersion::v1, "zantic.com", "Zantic Tallykeep",
                                        outside::Date{});
    }();
    return made;
}

const std::string& document() {
    static const std::string text = *data().encodeJSON();
    return text;
}

void BM_ExchangeExport10000(benchmark::State& state) {
    data();
    for (auto _ : state) {
        auto json = data().encodeJSON();
        if (!json) state.SkipWithError("encoding failed");
        benchmark::DoNotOptimize(json);
    }
}

void BM_ExchangeImport10000(benchmark::State& state) {
    document();
    for (auto _ : state) {
        auto decoded = HZExportedCredentialData::decodeJSON(document());
        if (!decoded || decoded->accounts[0].items.size() != kAccounts) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(decoded);
    }
}

// The floors: the same document read once into the project's own JSON tree, then written again
// by its streaming writer straight from that tree; and the document read by the project's own
// reader (its one-pass reader of plain JSON, the general decoder where that declines).
void BM_StreamingJSONWrite10000(benchmark::State& state) {
    const auto tree = outside::json::decode(document());
    if (!tree) state.SkipWithError("the document did not read");
    for (auto _ : state) {
        auto text = outside::json::encode(*tree);
        if (!text || text->size() < document().size() / 2) state.SkipWithError("writing failed");
        benchmark::DoNotOptimize(text);
    }
}

void BM_PlainJSONRead10000(benchmark::State& state) {
    document();
    for (auto _ : state) {
        auto tree = outside::json::decode(document());
        if (!tree) state.SkipWithError("reading failed");
        benchmark::DoNotOptimize(tree);
    }
}

BENCHMARK(BM_ExchangeExport10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamingJSONWrite10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExchangeImport10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainJSONRead10000)->Unit(benchmark::kMillisecond);

}  // namespace
