// The former place of this header, kept only while the password manager's sources still name
// it; include "Keystile/PasswordManagerSupport/HZPasswordManagerDeleteAlertConfiguration.h".
#pragma once

#include "Keystile/PasswordManagerSupport/HZPasswordManagerDeleteAlertConfiguration.h"
