// The form in which the user adds a new password: title, user name, password, website,
// group and notes, over one VXAddAccountModel that holds every input and saves. As a sheet it
// has its own navigation stack with Cancel and Save; inline it is a bare form whose host
// supplies the commands and calls the model itself.
//
//   VXAddAccountView(model, VXAddAccountView::PresentationStyle::sheet)
//
// The groups store is read once, when the view value is made, through the dependency store.
// Queue contract: main queue only (built, evaluated and acted on there).
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXAddAccountModel;
class VXGroupsStore;

class VXAddAccountView {
public:
    // `inlineForm` is the embedded style (the word "inline" is taken by the language).
    enum class PresentationStyle { sheet, inlineForm };

    VXAddAccountView(std::shared_ptr<VXAddAccountModel> model, PresentationStyle presentationStyle);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAddAccountView&, const VXAddAccountView&) = default;

    static constexpr double idealWidth = 400;
    // The delay after the last change of the website before the header icon follows it.
    static constexpr std::chrono::milliseconds debounceDelay{500};

private:
    std::shared_ptr<VXAddAccountModel> model_;
    PresentationStyle presentationStyle_;
    std::shared_ptr<VXGroupsStore> groupsStore_;
};
