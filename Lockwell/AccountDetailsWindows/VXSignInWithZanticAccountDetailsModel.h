// The model of a sign-in service account's details: whether an account operation (a delete,
// or a move into a group) runs now, which the details show as a progress indicator. Its
// will-change signal is sent before each write of the flag, even one that leaves it as it was.
//
// Main queue only.
#pragma once

#include "Lockwell/Model/VXPublished.h"
#include "Outside/Dispatch/Subject.h"

class VXSignInWithZanticAccountDetailsModel {
public:
    outside::Subject<void> objectWillChange;
    VXPublished<bool, VXAnnounce::everyWrite> isPerformingAccountOperation{objectWillChange, false};
};
