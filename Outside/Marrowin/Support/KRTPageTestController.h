// The page test harness of the browser: whether its bulk inference runs (set by the harness
// for the whole run, read by the agents it drives) and whether a password change subtest runs
// in it. The flags are process-wide and thread-safe; a controller and its delegate are used on
// the main queue.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "Outside/Base/Error.h"

class KRTPageTestController;

// The host side of a page test: readies the application for the run and ends it afterwards.
class KRTPageTestControllerDelegate {
public:
    virtual ~KRTPageTestControllerDelegate() = default;
    // Calls `completion` once; no error means the application is ready.
    virtual void pageTestControllerInitializeApp(KRTPageTestController& controller,
                                                 std::function<void(std::optional<outside::Error>)> completion) = 0;
    // The host ends the application in its own time.
    virtual void pageTestControllerTerminateApp(KRTPageTestController& controller) = 0;
};

class KRTPageTestController {
public:
    virtual ~KRTPageTestController() = default;

    static bool isRunningBulkInference();
    static void setIsRunningBulkInference(bool running);
    static bool isRunningAutomaticPasswordChangeSubtest();
    static void setIsRunningAutomaticPasswordChangeSubtest(bool running);

    // What kind of page test this is and how its pages are to be shown; a harness overrides
    // them and the host reads them here. By default an ordinary page: its scripts, the network
    // and meta refresh allowed, no extensions.
    virtual unsigned pageTestType() const { return 0; }
    virtual bool allowsContentJavaScript() const { return true; }
    virtual bool allowsNetworkAccess() const { return true; }
    virtual bool allowsMetaRefresh() const { return true; }
    virtual bool allowsExtensions() const { return false; }
    // Where the test's own files are, and the folder its temporary files go to while it runs;
    // an ordinary page test has neither.
    virtual std::filesystem::path subtestDirectory() const { return {}; }
    virtual std::filesystem::path temporaryFilesDirectory() const { return {}; }

    // The host; held weakly.
    std::shared_ptr<KRTPageTestControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KRTPageTestControllerDelegate> delegate) { delegate_ = std::move(delegate); }

private:
    std::weak_ptr<KRTPageTestControllerDelegate> delegate_;
};
