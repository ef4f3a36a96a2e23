#include "Lockwell/Lock/VXWindowAuthenticationSheets.h"

#include <map>
#include <string>

#include "Keystile/RequestPanes/HZLocalAuthenticationSheetView.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using ShownAuthenticationSheet = std::shared_ptr<outside::auth::AuthenticationSheetController>;

// The sheet a window's view shows, registered under the window's identifier while the view is
// on screen (a later view of the same window takes the identifier over).
struct WindowAuthenticationSheet {
    outside::Observable<ShownAuthenticationSheet> shown{nullptr};
};

std::map<VXWindow, std::weak_ptr<WindowAuthenticationSheet>>& windowAuthenticationSheets() {
    static std::map<VXWindow, std::weak_ptr<WindowAuthenticationSheet>> windows;
    return windows;
}

// Registers `sheet` for `window` for as long as the answer lives.
std::shared_ptr<WindowAuthenticationSheet> registerWindowAuthenticationSheet(const VXWindow& window) {
    auto sheet = std::shared_ptr<WindowAuthenticationSheet>(new WindowAuthenticationSheet, [window](WindowAuthenticationSheet* gone) {
        auto& windows = windowAuthenticationSheets();
        if (auto found = windows.find(window); found != windows.end() && found->second.expired()) windows.erase(found);
        delete gone;
    });
    windowAuthenticationSheets()[window] = sheet;
    return sheet;
}

}  // namespace

VXWindowAuthenticationSheets::Presenter VXWindowAuthenticationSheets::presenterFor(const VXWindow& window) {
    auto found = windowAuthenticationSheets().find(window);
    if (found == windowAuthenticationSheets().end() || found->second.expired()) return nullptr;
    return [weak = found->second](ShownAuthenticationSheet sheet) {
        if (auto shown = weak.lock()) shown->shown.set(std::move(sheet));
    };
}

Element VXWindowAuthenticationSheetsView::body(Context& cx) const {
    if (!window) return content;
    auto state = cx.lazyState<std::shared_ptr<WindowAuthenticationSheet>>("windowAuthenticationSheet", [&] { return registerWindowAuthenticationSheet(*window); }).get();
    auto prompt = observe(cx, state->shown);
    // Closing the sheet is its Cancel.
    Binding<bool> asking([prompt] { return prompt != nullptr; },
                         [prompt](bool on) {
                             if (!on && prompt) prompt->cancel();
                         });
    return content.sheet(asking, [prompt] { return prompt ? Element(HZLocalAuthenticationSheetView{prompt}) : Element(); });
}
