/*
 * Tries two script wordings in turn on a global queue and answers with the first result that
 * parses as a URL. Failures are gathered in the order of the attempts and delivered together when
 * neither wording works. The completion therefore runs on that queue, not on the caller's.
 */
#include "Lockwell/SecurityRecommendations/VXBrowserUtilities.h"

#include <atomic>
#include <memory>

#include "Outside/Desktop/ApplicationScript.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"

namespace {

const outside::log::Handle& log() {
    static const outside::log::Handle handle("com.zantic.Lockwell", "BrowserUtilities");
    return handle;
}

// The caller's completion, resumed once: a second resume is a fault of this code, logged with
// the continuation's label and otherwise ignored.
class CheckedContinuation {
public:
    CheckedContinuation(std::string label, std::function<void(VXBrowserUtilities::Outcome)> completion)
        : label_(std::move(label)), completion_(std::move(completion)) {}
    void resume(VXBrowserUtilities::Outcome outcome) {
        // exchange() returns the earlier value in one atomic step, so of two threads resuming
        // together just one sees false and reaches the completion.
        if (resumed_.exchange(true)) {
            log().fault("Continuation {} resumed more than once", {outside::log::Pub(label_)});
            return;
        }
        if (completion_) completion_(std::move(outcome));
    }

private:
    std::string label_;
    std::function<void(VXBrowserUtilities::Outcome)> completion_;
    std::atomic<bool> resumed_{false};
};

std::string escapedPath(const std::string& path) {
    std::string escaped;
    for (const char c : path) {
        if (c == '"') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

}  // namespace

// The running test comes first because telling an application that is not running would launch it.
// Then the script returns no URL, and the attempt counts as failed.
std::string VXBrowserUtilities::URLScriptTemplate::scriptSource() const {
    const std::string e = escapedPath(path);
    const char* tab = kind == Kind::currentTab ? "current tab" : "active tab";
    return "  if application \"" + e + "\" is running\n    tell application \"" + e + "\"\n      return URL of " + tab +
           " of first window\n    end tell\n  end if";
}

void VXBrowserUtilities::currentActiveTabURL(const std::filesystem::path& forBrowserAt, std::function<void(Outcome)> completion) {
    auto continuation = std::make_shared<CheckedContinuation>("currentActiveTabURL(forBrowserAt:)", std::move(completion));
    const std::string path = forBrowserAt.string();
    outside::dispatch::Queue::global(outside::dispatch::QoS::Default)->async([continuation, path] {
        std::vector<VXZanticScriptExecutionError::AttemptError> errors;
        for (const auto& attempt : {URLScriptTemplate::currentTab(path), URLScriptTemplate::activeTab(path)}) {
            auto script = outside::desktop::ApplicationScript::make(attempt.scriptSource());
            if (!script) continue;
            auto outcome = script->execute();
            if (auto* info = std::get_if<outside::Value::Dictionary>(&outcome)) {
                // The leading :: picks the global error of a single script; unqualified, the name
                // means the nested struct that collects all attempts.
                errors.emplace_back(::VXZanticScriptExecutionError{std::move(*info)});
                continue;
            }
            auto& result = std::get<outside::desktop::ScriptDescriptor>(outcome);
            if (auto text = result.stringValue()) {
                if (auto url = outside::URL::parse(*text)) {
                    continuation->resume(std::move(*url));
                    return;
                }
            }
            // Reached when the result has no text or its text is no URL; the next wording is still
            // tried.
            errors.emplace_back(VXZanticScriptInvalidOutputError{result.descriptorType, std::move(result.data)});
        }
        // Holds up to two errors, and none when neither script could be made.
        continuation->resume(VXZanticScriptExecutionError::executionErrors(std::move(errors)));
    });
}
