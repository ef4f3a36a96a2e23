// Keeps a list's search text and the window's search field in step. The field's text reaches
// the list when the list comes on screen and at every change; a text given to the list
// directly (a link that searches, say) is shown in the field. Each side is written only when
// the two differ, so a change made by one handler does not bounce back through the other.
//
// `VXContentListSearchable` is the modifier a list of the content column applies to its
// content: the search model is the one the window hands down (`VXSearchModelEnvironmentKey`);
// outside a window the list keeps its own text. `VXSearchTextSync` is the modifier under it,
// over two bound texts; the root navigation view applies it to the window's search field.
//
// Modifier values; use them on the main queue while building a body.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Lockwell/SharedComponents/VXAppRootNavigationContent.h"
#include "Lockwell/SharedComponents/VXSearchModel.h"
#include "Lockwell/SharedComponents/VXSearchModelEnvironmentKey.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/UI.h"

// Two bound texts and the window's search model: a change of either text is copied into the
// other when they differ (not at the first display); when the content comes on screen, the
// search model's text is first copied into the model text, then the model text into the local
// one, each only when they differ. The caller observes both texts where it reads them.
// Without a search model the first copy is left out.
struct VXSearchTextSync {
    std::shared_ptr<VXSearchModel> searchModel;
    outside::ui::Binding<std::string> localText;
    outside::ui::Binding<std::string> modelText;

    outside::ui::Element apply(outside::ui::Element content) const {
        auto localText = this->localText;
        auto modelText = this->modelText;
        return content
            .onChange<std::string>(localText.get(),
                                   [modelText](const std::string&, const std::string& local) {
                                       if (modelText.get() != local) modelText.set(local);
                                   })
            .onChange<std::string>(modelText.get(),
                                   [localText](const std::string&, const std::string& shared) {
                                       if (localText.get() != shared) localText.set(shared);
                                   })
            .onAppear([searchModel = searchModel, localText, modelText] {
                if (searchModel) {
                    const std::string windowText = searchModel->searchText.get();
                    if (modelText.get() != windowText) modelText.set(windowText);
                }
                const std::string shared = modelText.get();
                if (localText.get() != shared) localText.set(shared);
            });
    }
};

// A content column list's search: its own `searchText` kept in step with the window's search
// model, through VXSearchTextSync, and set to the model's text when the list comes on screen.
// `contentState` names what the content column shows. Its two environment values, the window's
// horizontal size class and the search model, are read from the environment where it is
// applied, as a view reads its environment in its body; the size class and the content take
// no part in the keeping.
struct VXContentListSearchable {
    outside::ui::Binding<std::string> searchText;
    VXAppRootNavigationContent contentState;

    outside::ui::Element apply(outside::ui::Context& cx, outside::ui::Element content) const {
        const std::optional<outside::ui::UserInterfaceSizeClass> windowHorizontalSizeClass = cx.environment(VXWindowHorizontalSizeClass);
        (void)windowHorizontalSizeClass;
        const std::shared_ptr<VXSearchModel> searchModel = cx.environment(VXSearchModelEnvironmentKey);
        if (!searchModel) return content;
        outside::ui::observe(cx, searchModel->searchText);
        const outside::ui::Binding<std::string> modelText([searchModel] { return searchModel->searchText.get(); },
                                                          [searchModel](std::string text) { searchModel->searchText.set(std::move(text)); });
        auto searchText = this->searchText;
        return VXSearchTextSync{searchModel, searchText, modelText}.apply(std::move(content)).onAppear([searchText, searchModel] {
            searchText.set(searchModel->searchText.get());
        });
    }
};
