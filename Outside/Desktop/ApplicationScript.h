// The desktop's application scripting: a short program in the scripting language that tells a
// running application what to do and returns what it answers. The desktop knows the few
// statements a browser is asked with,
//
//   if application "<program>" is running
//     tell application "<program>"
//       return URL of current tab of first window      (or: active tab)
//     end tell
//   end if
//
// where an application is named by the path of its program ("\"" and "\\" escaped in the
// string). The browser that publishes its page (BrowserCurrentPage.h) is the running
// application; it answers for the tab term of its own vocabulary only.
//
// A value; execute() waits for the browser's answer, so it is not called on the main queue of
// a process that publishes its own page.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Desktop/BrowserCurrentPage.h"

namespace outside::desktop {

// What a script returns: the four-character type code of the value and its raw bytes.
struct ScriptDescriptor {
    static constexpr std::uint32_t typeUTF8Text = 0x75746638;  // 'utf8'
    static constexpr std::uint32_t typeNull = 0x6e756c6c;      // 'null': the script returned no value

    std::uint32_t descriptorType = typeNull;
    std::vector<std::uint8_t> data;

    // The text of a text value; none for any other type.
    std::optional<std::string> stringValue() const;
    friend bool operator==(const ScriptDescriptor&, const ScriptDescriptor&) = default;
};

// Keys of the error information a failed execution reports.
inline constexpr const char* kScriptErrorNumberKey = "errorNumber";
inline constexpr const char* kScriptErrorMessageKey = "errorMessage";
inline constexpr std::int64_t kScriptErrorApplicationNotRunning = -600;
inline constexpr std::int64_t kScriptErrorCannotGetObject = -1728;

class ApplicationScript {
public:
    using Outcome = std::variant<ScriptDescriptor, Value::Dictionary>;

    // None when the source is not a program of the statements above.
    static std::optional<ApplicationScript> make(const std::string& source, std::string service = kBrowserPageServiceName);

    // The value the program returns, or the error information of the statement that failed.
    Outcome execute() const;

    struct Statement;

private:
    ApplicationScript(std::shared_ptr<const std::vector<Statement>> program, std::string service)
        : program_(std::move(program)), service_(std::move(service)) {}
    std::shared_ptr<const std::vector<Statement>> program_;
    std::string service_;
};

}  // namespace outside::desktop
