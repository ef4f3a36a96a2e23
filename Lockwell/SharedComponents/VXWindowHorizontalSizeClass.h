// The horizontal size class of the window a view is in, as the window's root view hands it
// down; absent unless a view above sets it.
//
// A constant key; read it on the main queue like every environment value.
#pragma once

#include <optional>

#include "Outside/UI/Environment.h"
#include "Outside/UI/Style.h"

inline const outside::ui::EnvironmentKey<std::optional<outside::ui::UserInterfaceSizeClass>> VXWindowHorizontalSizeClass{
    "windowHorizontalSizeClass", std::nullopt};
