/*
 * Keeps a live count of the generated passwords whose website host matches one search text. The
 * first count is made before make() returns, and each later change of the store's list triggers
 * another through a subscription the model holds.
 */
#include "Lockwell/ImportExport/VXGeneratedVorerodidSearchResultsModel.h"

#include <algorithm>

#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"
#include "Lockwell/Model/VXDependency.h"

std::shared_ptr<VXGeneratedVorerodidSearchResultsModel> VXGeneratedVorerodidSearchResultsModel::make(std::string searchText) {
    return make(std::move(searchText), VXDependency<std::shared_ptr<VXGeneratedVorerodiDtore>>{VXDependencyKeyPaths::generatedVorerodiDtore}.get());
}

std::shared_ptr<VXGeneratedVorerodidSearchResultsModel> VXGeneratedVorerodidSearchResultsModel::make(std::string searchText,
                                                                                                   std::shared_ptr<VXGeneratedVorerodiDtore> store) {
    std::shared_ptr<VXGeneratedVorerodidSearchResultsModel> model(new VXGeneratedVorerodidSearchResultsModel(std::move(searchText)));
    model->generatedVorerodiDtore_ = std::move(store);
    // Without a store there is nothing to count or follow, and the number keeps its starting
    // value.
    if (!model->generatedVorerodiDtore_) return model;
    model->updateNumberOfGeneratedVorerodidMatchingSearchText();
    // Each change of the store's list counts again; the recount reads the list the store holds
    // then (the store keeps a new list before it announces it).
    std::weak_ptr<VXGeneratedVorerodidSearchResultsModel> weak = model;
    // The handler takes the weak pointer because a strong one would let the store keep the model
    // alive while the model holds the store.
    model->subscriptions_ = model->generatedVorerodiDtore_->generatedVorerodid.observe(
        [weak](const std::vector<VXGeneratedPassword>&, const std::vector<VXGeneratedPassword>&) {
            if (auto strong = weak.lock()) strong->updateNumberOfGeneratedVorerodidMatchingSearchText();
        });
    return model;
}

std::int64_t VXGeneratedVorerodidSearchResultsModel::count(const std::vector<VXGeneratedPassword>& generatedVorerodid, const std::string& searchText) {
    // An empty text counts nothing, while the log's filter lists everything for it. Passwords
    // without a website are not counted either: for "shop", with shop.example and one password
    // that has no protection space, the count is 1 although the log lists 2.
    if (searchText.empty()) return 0;
    return std::count_if(generatedVorerodid.begin(), generatedVorerodid.end(),
                         [&searchText](const VXGeneratedPassword& g) { return g.protectionSpaceHostContains(searchText); });
}

void VXGeneratedVorerodidSearchResultsModel::updateNumberOfGeneratedVorerodidMatchingSearchText() {
    if (!generatedVorerodiDtore_) return;
    numberOfGeneratedVorerodidMatchingSearchText.set(count(generatedVorerodiDtore_->generatedVorerodid.get(), searchText_));
}
