/*
 * An export sheet draws nothing until a subclass overrides body.
 */
#include "Keystile/RequestPanes/ViewService/HZExportViewController.h"

outside::ui::Element HZExportViewController::body(outside::ui::Context&) const { return outside::ui::EmptyView(); }
