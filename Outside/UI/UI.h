// The one header a view's source includes: elements, built-in views, state and environment.
// Kept light on purpose; the evaluator, inspector and renderer have headers of their own.
#pragma once

#include "Outside/UI/Context.h"
#include "Outside/UI/Element.h"
#include "Outside/UI/Layout.h"
#include "Outside/UI/State.h"
#include "Outside/UI/TaskHandle.h"
#include "Outside/UI/Views.h"
