// VXPublished<T>: the account store's name for outside::Published<T>, a published value of a
// model object that tells the object's will-change signal before each change
// (Outside/Dispatch/Published.h says how).
#pragma once

#include "Outside/Dispatch/Published.h"

using VXAnnounce = outside::Announce;

template <typename T, VXAnnounce When = VXAnnounce::changes>
using VXPublished = outside::Published<T, When>;
