// The current process as the core library's callers ask about it: its name, and whether it runs
// in the password manager's test mode.
//
// The test mode is turned on only from inside the process (setRunsInPasswordManagerTestMode),
// never by an environment switch or a default: what it allows (such as skipping the owner's
// authentication) must not be open to whoever starts the program.
//
// Thread-safe.
#pragma once

#include <string>

class KRTProcessInfo {
public:
    // The program's short name (the last part of the path it was started by).
    static std::string processName();
    static bool runsInPasswordManagerTestMode();
    static void setRunsInPasswordManagerTestMode(bool on);
};

// Whether the process runs in the password manager test mode (the same answer).
inline bool lumora_isPasswordManagerTestMode() { return KRTProcessInfo::runsInPasswordManagerTestMode(); }
