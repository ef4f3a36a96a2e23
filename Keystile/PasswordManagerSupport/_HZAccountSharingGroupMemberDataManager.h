// The former place of this header, kept only while the password manager's sources still name
// it; include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h".
#pragma once

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
