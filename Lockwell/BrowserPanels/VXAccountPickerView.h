// The account picker: title, prompt, a search field, the accounts (the suggested ones first,
// when the request's hints match some) and the buttons that confirm the selected row or
// leave without a choice. Everything it shows and does goes through its model.
//
// Main queue only.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXAccountPickerModel;

struct VXAccountPickerView {
    std::shared_ptr<VXAccountPickerModel> model;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
