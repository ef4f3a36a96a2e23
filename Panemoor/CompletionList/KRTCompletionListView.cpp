#include "Panemoor/CompletionList/KRTCompletionListView.h"

#include "Panemoor/CompletionList/KRTCompletionListCellView.h"

using namespace outside::ui;

double KRTCompletionListView::contentHeight(const std::vector<KRTCompletionListSection>& sections, DynamicTypeSize size) {
    using Constants = KRTCompletionListCellViewConstants;
    double height = 0;
    for (const auto& section : sections) {
        for (const auto& item : section.items) {
            KRTCompletionListCellViewModel model;
            model.setCompletionItem(item);
            height += KRTCompletionListCellView::scaled(model.shouldShowSubtitleRow() ? Constants::doubleRowHeight : Constants::singleRowHeight, size);
        }
    }
    return height;
}

Element KRTCompletionListView::body(Context& cx) const {
    auto list = completionList.lock();
    if (!list) return EmptyView();
    if (!cx.isKept(list.get())) {
        cx.keep(list.get(), std::make_shared<outside::Subscription>(list->objectWillChange().subscribeToSignal(cx.invalidator())));
    }
    auto selectedItem = cx.state<std::optional<KRTCompletionListItem>>("selectedItem", std::nullopt);
    const auto& sections = list->displayingSections();
    std::weak_ptr<KRTCompletionList> weakList = list;

    std::vector<Element> groups;
    for (const auto& section : sections) {
        std::vector<Element> rows;
        for (std::size_t index = 0; index < section.items.size(); ++index) {
            const auto& item = section.items[index];
            auto remove = [weakList, section, index] {
                if (auto owner = weakList.lock()) owner->remove(section, {index});
            };
            rows.push_back(Element(KRTCompletionListCellView{item})
                               .fixedSize(false, true)
                               .listRowInsets(EdgeInsets{})
                               .style("listRowBackground", Color::clear())
                               .swipeActions({Button("Delete", remove, ButtonRole::destructive)})
                               .tag(item)
                               .id(item));
        }
        groups.push_back(Section(std::move(rows)).style("listSectionSeparator", std::string("hidden")).id(static_cast<int>(section.id())));
    }

    const double height = contentHeight(sections, cx.environment(env::dynamicTypeSize));
    return List(selectedItem.binding(), std::move(groups))
        .style("scrollContentBackground", Color::clear())
        .background(EmptyView().style("fill", Color::clear()).style("ignoresSafeArea", true))
        .onChange<double>(height, [weakList](const double&, const double& now) {
            auto owner = weakList.lock();
            if (!owner) return;
            if (auto delegate = owner->delegate()) delegate->completionListDidUpdateContentHeight(*owner, now);
        })
        .onChange<std::optional<KRTCompletionListItem>>(selectedItem.get(), [weakList, selectedItem](const auto&, const auto& now) {
            if (!now) return;
            if (auto owner = weakList.lock()) {
                if (auto delegate = owner->delegate()) delegate->completionListDidSelect(*owner, *now);
            }
            selectedItem.set(std::nullopt);
        });
}
