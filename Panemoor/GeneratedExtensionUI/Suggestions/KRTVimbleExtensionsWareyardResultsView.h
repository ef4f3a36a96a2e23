// What the creation view shows once a request was submitted: a spinner while the store search
// or the creation policy check runs, then one list: the "Create Extension" row (the request as
// its subtitle) or, in its place, the declined request's message with a feedback link; then the
// store's extensions matching the request under "Available on the Wareyard", or an empty state.
// Every value it shows or changes is a binding or callback of the creation view.
//
// Main queue only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/UUID.h"
#include "Outside/UI/TextLinkRun.h"
#include "Outside/UI/UI.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCreationView.h"
#include "Panemoor/WebViewHelpers/Interface/KRTWareyardLockupView.h"

struct KRTVimbleExtensionsWareyardResultsView {
    using SelectableItem = KRTVimbleExtensionsCreationView::SelectableItem;

    outside::ui::Binding<std::string> prompt;
    outside::ui::Binding<std::vector<KRTWareyardLockupView>> wareyardResultViews;
    outside::ui::Binding<bool> fetchingWareyardResults;
    outside::ui::Binding<bool> checkingCreationPolicyAgent;
    outside::ui::Binding<outside::UUID> customLockupViewID;
    outside::ui::Binding<std::optional<std::string>> errorMessage;
    outside::ui::Binding<std::optional<SelectableItem>> selection;
    // Written by the view: whether the list is scrolled away from its top.
    outside::ui::Binding<bool> isScrolled;
    outside::ui::Binding<bool> isListFocused;
    std::function<void(SelectableItem)> onItemTapped;

    double errorMessageStackSpacing = 10;
    double safeAreaVerticalPadding = 12;
    double safeAreaHorizontalPadding = 20;
    double listTextVerticalPadding = 12;
    double verticalListRowInsets = 12;
    double horizontalListRowInsets = 4;

    // The feedback sentence after a declined request: its text, the link's stretch of it and the
    // link's address; none when it does not parse.
    struct FeedbackText {
        std::string text;
        outside::ui::TextLinkRun link;
    };
    static std::optional<FeedbackText> feedbackText();
    // The "Create Extension" row's subtitle: the request between curly quotes.
    static std::string subtitle(const std::string& prompt);
    // The first time the "Create Extension" row is configured: it becomes the selection, and the
    // list takes the focus, unless something is selected already.
    void rowConfigured() const;
    // The list was scrolled to this vertical offset of its content: `isScrolled` becomes
    // whether it is below the top, written only when that changes.
    void scrolled(double contentOffsetY) const;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
