// The search field of one main window: the text typed, whether the field has keyboard focus
// and whether it is presented. Each write notifies only when the value changes, so two
// bindings echoing each other settle after one exchange.
//
// Queue contract: main queue only.
#pragma once

#include <string>

#include "Outside/Dispatch/Observable.h"

class VXSearchModel {
public:
    outside::Observable<std::string> searchText;
    outside::Observable<bool> isFocused{false};
    outside::Observable<bool> isPresented{false};
};
