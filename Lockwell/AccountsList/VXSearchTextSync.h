// Keeps a list's search text and the window's search field in step. The field's text reaches
// the list when the list first appears and at every change; a text given to the list directly
// (a link that searches, say) is shown in the field. When both change between two evaluations
// the field's text wins, so the two never chase each other. Without a search model the view is
// returned as it is.
//
// `VXContentListSearchable` is the same for a list in a main window: the search model is the
// one the window hands down (`VXSearchModelEnvironmentKey`); outside a window the list keeps
// its own text.
//
// View functions; call them on the main queue while building the list's body.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "Lockwell/SharedComponents/VXSearchModel.h"
#include "Lockwell/SharedComponents/VXSearchModelEnvironmentKey.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/UI.h"

// The modifier over two bound texts and the window's search model: a change of either text is
// copied into the other when they differ (not at the first display); when the view comes on
// screen, the search model's text is first copied into the model text, then the model text
// into the local one, each only when they differ. The caller observes both texts where it
// reads them. Without a search model the first copy is left out.
inline outside::ui::Element VXSearchTextSync(outside::ui::Element view, std::shared_ptr<VXSearchModel> searchModel,
                                             outside::ui::Binding<std::string> localText, outside::ui::Binding<std::string> modelText) {
    return view
        .onChange<std::string>(localText.get(),
                                        [modelText](const std::string&, const std::string& local) {
                                            if (modelText.get() != local) modelText.set(local);
                                        })
        .onChange<std::string>(modelText.get(),
                                        [localText](const std::string&, const std::string& shared) {
                                            if (localText.get() != shared) localText.set(shared);
                                        })
        .onAppear([searchModel = std::move(searchModel), localText, modelText] {
            if (searchModel) {
                const std::string windowText = searchModel->searchText.get();
                if (modelText.get() != windowText) modelText.set(windowText);
            }
            const std::string shared = modelText.get();
            if (localText.get() != shared) localText.set(shared);
        });
}

template <class Model>
outside::ui::Element VXSearchTextSync(outside::ui::Context& cx, outside::ui::Element view, const std::shared_ptr<VXSearchModel>& searchModel,
                                      std::shared_ptr<Model> model) {
    if (!searchModel || !model) return view;
    using Texts = std::pair<std::string, std::string>;  // the field's, the list's
    Texts texts{outside::ui::observe(cx, searchModel->searchText), outside::ui::observe(cx, model->searchText)};
    return view.template onChange<Texts>(
        std::move(texts),
        [searchModel, model](const Texts& old, const Texts& now) {
            if (old.first != now.first || old == now) model->searchText.set(now.first);
            else searchModel->searchText.set(now.second);
        },
        /*initial=*/true);
}

template <class Model>
outside::ui::Element VXContentListSearchable(outside::ui::Context& cx, outside::ui::Element view, std::shared_ptr<Model> model) {
    return VXSearchTextSync(cx, std::move(view), cx.environment(VXSearchModelEnvironmentKey), std::move(model));
}
