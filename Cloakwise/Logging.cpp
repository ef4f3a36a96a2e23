#include "Cloakwise/Logging.h"

namespace {
constexpr const char* kSubsystem = "com.zantic.Cloakwise";
}  // namespace

#define CLOAKWISE_LOG_HANDLE(function, category)                    \
    const outside::log::Handle& function() {                        \
        static const outside::log::Handle handle(kSubsystem, category); \
        return handle;                                              \
    }

CLOAKWISE_LOG_HANDLE(UQOSLogAPI, "API")
CLOAKWISE_LOG_HANDLE(UQOSLogDatabase, "Database")
CLOAKWISE_LOG_HANDLE(UQOSLogNetwork, "Network")
CLOAKWISE_LOG_HANDLE(UQOSLogSandbox, "Sandbox")
CLOAKWISE_LOG_HANDLE(UQOSLogServer, "Server")
CLOAKWISE_LOG_HANDLE(UQOSLogSharedMemory, "SharedMemory")
CLOAKWISE_LOG_HANDLE(UQOSLogIPC, "IPC")
