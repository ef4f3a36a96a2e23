// Reports about automatic password changes for the people who build the app: file a report,
// with or without the agents' logs, or copy the logs to the clipboard. Only internal builds
// offer them.
//
// Main queue only.
#pragma once

class VXTapToSnagboardProviding {
public:
    virtual ~VXTapToSnagboardProviding() = default;
    virtual void fileSnagboard(bool includeLogs) = 0;
    virtual void copyLogsToClipboard() = 0;
};
