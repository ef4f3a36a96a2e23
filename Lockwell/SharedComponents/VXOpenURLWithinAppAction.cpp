/*
 * Defines the environment key, whose default action has no handler.
 */
#include "Lockwell/SharedComponents/VXOpenURLWithinAppAction.h"

const outside::ui::EnvironmentKey<VXOpenURLWithinAppAction> VXOpenURLWithinAppEnvironmentKey{"openURLWithinApp", {}};
