#include <gtest/gtest.h>

#include "Lockwell/ImportExport/VXCredentialExporter.h"
#include "Keystile/CredentialExchange/HZCredentialExportManager.h"

namespace {

VXAccount account(const std::string& user) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = user;
    f.user = user;
    return VXAccount(KRTSavedAccount::make(std::move(f)));
}

TEST(CredentialExporter, AccountListsNotifyOnlyWhenTheyReallyChange) {
    auto exporter = VXCredentialExporter::make();
    int changes = 0;
    auto sub = exporter->accountsToExport.observe([&](const auto&, const auto&) { ++changes; });
    auto held = exporter->accountsToExportAfterAlert.observe([&](const auto&, const auto&) { ++changes; });

    const VXAccount a = account("a"), b = account("b");
    struct Step {
        const char* name;
        VXCredentialExporter::Accounts value;
        bool notifies;
    };
    const Step steps[] = {
        {"absent to absent", std::nullopt, false},
        {"absent to empty", std::vector<VXAccount>{}, true},
        {"empty to [a, b]", std::vector<VXAccount>{a, b}, true},
        {"the same accounts again", std::vector<VXAccount>{a, b}, false},
        {"another order", std::vector<VXAccount>{b, a}, true},
        {"one more", std::vector<VXAccount>{b, a, a}, true},
        {"back to absent", std::nullopt, true},
    };
    for (auto* field : {&exporter->accountsToExport, &exporter->accountsToExportAfterAlert}) {
        for (const Step& step : steps) {
            changes = 0;
            field->set(step.value);
            EXPECT_EQ(changes, step.notifies ? 1 : 0) << step.name;
        }
    }
}

TEST(CredentialExporter, EveryWriteOfTheSessionNotifies) {
    auto exporter = VXCredentialExporter::make();
    int changes = 0;
    auto sub = exporter->exportManager.observe([&](const auto&, const auto&) { ++changes; });
    auto session = HZCredentialExportManager::make(nullptr);
    exporter->exportManager.set(session);
    exporter->exportManager.set(session);
    exporter->exportManager.set(nullptr);
    exporter->exportManager.set(nullptr);
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(exporter->exportManager.get(), nullptr);
}

}  // namespace
