// The content of an account window: the details of the account its model shows, under the
// account's title; without one, the empty page, which closes the window as soon as it shows.
//
// A plain view value; main queue.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXAppAccountDetailsWindowModel;

struct VXAppAccountDetailsWindowView {
    std::shared_ptr<VXAppAccountDetailsWindowModel> model;

    bool operator==(const VXAppAccountDetailsWindowView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
