// The page test harness of the browser: whether its bulk inference runs (set by the harness
// for the whole run, read by the agents it drives). Thread-safe.
#pragma once

class KRTPageTestController {
public:
    static bool isRunningBulkInference();
    static void setIsRunningBulkInference(bool running);
};
