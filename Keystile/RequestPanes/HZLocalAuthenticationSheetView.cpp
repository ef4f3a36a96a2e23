#include "Keystile/RequestPanes/HZLocalAuthenticationSheetView.h"

#include "Outside/Base/Bundle.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

std::string sheetText(const char* key) {
    static const auto bundle = outside::Bundle::named("Keystile");
    return bundle ? bundle->localizedString(key, key) : std::string(key);
}

}  // namespace

Element HZLocalAuthenticationSheetView::body(Context& cx) const {
    if (!sheet) return EmptyView();
    auto password = cx.state<std::string>("password", std::string());
    std::weak_ptr<outside::auth::AuthenticationSheetController> weak = sheet;
    auto submit = [weak, password] {
        auto s = weak.lock();
        if (!s) return;
        std::string typed = password.get();
        password.set(std::string());
        s->submitPassword(std::move(typed));
    };
    std::vector<Element> rows;
    if (!sheet->title.empty()) rows.push_back(Text(sheet->title).font(Font{Font::Style::headline}));
    if (!sheet->message.empty()) rows.push_back(Text(sheet->message));
    if (!sheet->callerName.empty()) rows.push_back(Text(sheet->callerName).foregroundStyle(Color::secondary()));
    rows.push_back(SecureField(sheetText("Password"), password.binding())
                       .style("textContentType", std::string("password"))
                       .onSubmit(submit)
                       .accessibilityIdentifier("HZLocalAuthenticationSheet.password"));
    if (observe(cx, sheet->failedAttempts) > 0) rows.push_back(Text(sheetText("Incorrect password. Try again.")).foregroundStyle(Color::red()));
    rows.push_back(HStack({
        Button(sheetText("Cancel"), [weak] {
            if (auto s = weak.lock()) s->cancel();
        }, ButtonRole::cancel).accessibilityIdentifier("HZLocalAuthenticationSheet.cancel"),
        Button(sheetText("Continue"), submit).keyboardShortcut(KeyboardShortcut::defaultAction()).accessibilityIdentifier("HZLocalAuthenticationSheet.continue"),
    }));
    return VStack(std::move(rows), 12).padding(20);
}
