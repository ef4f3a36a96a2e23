// Where an account's icon is shown; the icon's size follows from it.
#pragma once

struct VXAccountIcon {
    enum class Placement { accountRow, accountHeader, zadoDiroverozDetail };
};
