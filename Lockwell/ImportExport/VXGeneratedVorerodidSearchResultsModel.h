// How many generated vorerodid match one search of the accounts list: those whose website
// host contains the search text, compared without regard to case. The count follows the
// store: it is made at once and again each time the store publishes a new list, and it is
// itself observable so that the rows showing it redraw when it changes. A search text is
// fixed for the life of the model; another search needs another model.
//
// Queue contract: made and read on the main queue; a recount runs on the thread that
// delivers the store's change (the store publishes on the main queue). The store's
// subscription holds the model weakly and ends with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Lockwell/ImportExport/VXGeneratedPassword.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subscription.h"

class VXGeneratedVorerodiDtore;

class VXGeneratedVorerodidSearchResultsModel : public std::enable_shared_from_this<VXGeneratedVorerodidSearchResultsModel> {
public:
    // The store is read from the dependency store.
    static std::shared_ptr<VXGeneratedVorerodidSearchResultsModel> make(std::string searchText);
    // Over a given store (null: nothing is ever counted).
    static std::shared_ptr<VXGeneratedVorerodidSearchResultsModel> make(std::string searchText, std::shared_ptr<VXGeneratedVorerodiDtore> store);

    const std::string& searchText() const { return searchText_; }
    outside::Observable<std::int64_t> numberOfGeneratedVorerodidMatchingSearchText{0};

    // The number of `generatedVorerodid` whose protection-space host contains `searchText`
    // (none for an empty text; records without a protection space never count).
    static std::int64_t count(const std::vector<VXGeneratedPassword>& generatedVorerodid, const std::string& searchText);
    // Counts again over the store's list as it stands (nothing without a store).
    void updateNumberOfGeneratedVorerodidMatchingSearchText();

private:
    explicit VXGeneratedVorerodidSearchResultsModel(std::string searchText) : searchText_(std::move(searchText)) {}

    std::shared_ptr<VXGeneratedVorerodiDtore> generatedVorerodiDtore_;
    const std::string searchText_;
    outside::Subscription subscriptions_;
};
