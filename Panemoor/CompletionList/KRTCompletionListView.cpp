/*
 * Turns the model's sections into list groups and routes what the user does back to the model or
 * its delegate. Each pass over the body reads the sections afresh, and a kept subscription to the
 * model's change signal invalidates the view so that the next pass happens. Selection and content
 * height take the same path: a write to view state, then a change handler that informs the
 * delegate. The closures hold the model weakly, as the model keeps the view.
 */
#include "Panemoor/CompletionList/KRTCompletionListView.h"

#include <set>

#include "Panemoor/CompletionList/KRTCompletionListCellView.h"

using namespace outside::ui;

Element KRTCompletionListView::body(Context& cx) const {
    auto list = completionList.lock();
    if (!list) return EmptyView();
    // The subscription is kept under the model's address, so repeated passes don't subscribe
    // again, while a different model gets a subscription of its own.
    if (!cx.isKept(list.get())) {
        cx.keep(list.get(), std::make_shared<outside::Subscription>(list->objectWillChange().subscribeToSignal(cx.invalidator())));
    }
    auto selectedItem = cx.state<std::optional<KRTCompletionListItem>>("selectedItem", std::nullopt);
    const auto& sections = list->displayingSections();
    std::weak_ptr<KRTCompletionList> weakList = list;

    std::vector<Element> groups;
    for (const auto& section : sections) {
        // The section's delete action: the positions of the rows deleted, among the section's
        // rows as shown, go to the model with the section they were built from. The delete
        // command (Delete on the rows) and a row's "Delete" swipe both hand them over.
        auto remove = [weakList, section](const std::vector<std::size_t>& offsets) {
            // The set drops repeated positions and sorts them. They index the captured copy of the
            // section, so they keep their meaning if the model's sections have changed since.
            if (auto owner = weakList.lock()) owner->remove(section, std::set<std::size_t>(offsets.begin(), offsets.end()));
        };
        std::vector<Element> rows;
        for (std::size_t index = 0; index < section.items.size(); ++index) {
            const auto& item = section.items[index];
            // The tag is the whole item, the type selectedItem holds, so a chosen row arrives as
            // its item with no lookup by position.
            rows.push_back(Element(KRTCompletionListCellView{item})
                               .fixedSize(false, true)
                               .listRowInsets(EdgeInsets{})
                               .style("listRowBackground", Color::clear())
                               .swipeActions({Button("Delete", [remove, index] { remove({index}); }, ButtonRole::destructive)})
                               .tag(item)
                               .id(item));
        }
        groups.push_back(Section(std::move(rows))
                             .onDeleteCommand(remove)
                             .style("listSectionSeparator", std::string("hidden"))
                             .id(static_cast<int>(section.id())));
    }

    // The renderer tells the list's content height each time its layout gives another one.
    using HeightReport = std::shared_ptr<const std::function<void(double)>>;
    auto contentHeight = cx.state<std::optional<double>>("contentHeight", std::nullopt);
    // The callback sits in lazy state behind a shared pointer, so later passes can hand the
    // renderer the same one.
    auto report = cx.lazyState<HeightReport>("contentHeightReport", [contentHeight] {
        return std::make_shared<const std::function<void(double)>>([contentHeight](double height) { contentHeight.set(height); });
    });
    return List(selectedItem.binding(), std::move(groups))
        .style("scrollContentBackground", Color::clear())
        .style("scrollContentHeightReport", report.get())
        .background(EmptyView().style("fill", Color::clear()).style("ignoresSafeArea", true))
        .onChange<std::optional<double>>(contentHeight.get(), [weakList](const auto&, const std::optional<double>& now) {
            auto owner = weakList.lock();
            if (!owner || !now) return;
            if (auto delegate = owner->delegate()) delegate->completionListDidUpdateContentHeight(*owner, *now);
        })
        .onChange<std::optional<KRTCompletionListItem>>(selectedItem.get(), [weakList, selectedItem](const auto&, const auto& now) {
            if (!now) return;
            if (auto owner = weakList.lock()) {
                if (auto delegate = owner->delegate()) delegate->completionListDidSelect(*owner, *now);
            }
            // Clearing runs this handler once more with no item, which the check at its top ends.
            selectedItem.set(std::nullopt);
        });
}
