// The sheet that runs one credential exchange import and shows how it goes: the number of
// items with a progress bar and the item being imported, then either a success page or the
// list of items that could not be imported. It starts the import when it appears and only
// reads the model afterwards; closing it (Cancel or Done) calls the environment's dismiss.
//
// Queue contract: a view value; main queue only, like every view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/ImportExport/VXCredentialExchangeDataImportModel.h"
#include "Lockwell/SettingsAndOnboarding/VXOnboardingView.h"
#include "Outside/UI/UI.h"

struct VXImportView {
    std::shared_ptr<VXCredentialExchangeDataImportModel> model;

    outside::ui::Element body(outside::ui::Context& cx) const;

    // The result texts for `count` items imported, all of them or with others that could not
    // be (also those of an import from a file).
    static std::string importedItemsText(std::uint64_t count);
    static std::string importedItemsWithFailuresText(std::uint64_t count);

private:
    // The first screen: the number of items, then the progress bar and the item being imported.
    struct ProgressIndicatorView {
        std::shared_ptr<VXCredentialExchangeDataImportModel> model;
        std::function<void()> dismissAction;
        outside::ui::Element body(outside::ui::Context& cx) const;
    };
    // The screen pushed once the import completed: success, or the items that failed.
    struct ResultView {
        std::shared_ptr<VXCredentialExchangeDataImportModel> model;
        std::function<void()> dismissAction;
        outside::ui::Element body(outside::ui::Context& cx) const;
    };
    struct ImportSuccessView {
        std::int64_t completedItemCount = 0;
        std::optional<VXOnboardingView::ButtonModel> doneButton;
        outside::ui::Element body(outside::ui::Context& cx) const;
    };
    struct ImportErrorView {
        std::vector<VXCredentialExchangeDataImportModel::FailedItem> failedItems;
        std::int64_t totalItemCount = 0;
        std::optional<VXOnboardingView::ButtonModel> doneButton;
        outside::ui::Element body(outside::ui::Context& cx) const;
    };
};
