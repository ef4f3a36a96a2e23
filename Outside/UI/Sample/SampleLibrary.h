// SampleLibrary: the observable model behind the sample screen: items, the chosen source,
// the search text, the selection and the pending sheet and delete confirmation.
//
// Main queue only, like every view model.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Outside/Dispatch/Observable.h"

namespace outside::ui::sample {

struct SampleItem {
    int id = 0;
    std::string title;
    std::string userName;
    std::string password;
    bool isFavourite = false;
    bool operator==(const SampleItem&) const = default;
};

class SampleLibrary {
public:
    static constexpr const char* allSource = "all";
    static constexpr const char* favouritesSource = "favourites";

    explicit SampleLibrary(std::vector<SampleItem> items = {});
    // A library with a few items to look at.
    static std::vector<SampleItem> demoItems();

    Observable<std::vector<SampleItem>> items;
    Observable<std::optional<std::string>> source{std::optional<std::string>(allSource)};
    Observable<std::string> searchText;
    Observable<std::optional<int>> selectedID;
    Observable<bool> isAddSheetPresented{false};
    Observable<std::optional<int>> pendingDeleteID;

    // The items of the chosen source whose title or user name contains the search text
    // (ignoring case), in title order.
    std::vector<SampleItem> listedItems() const;
    std::optional<SampleItem> item(int id) const;
    int add(std::string title, std::string userName, std::string password);
    void remove(int id);
    void setFavourite(int id, bool favourite);

private:
    int nextID_ = 1;
};

}  // namespace outside::ui::sample
