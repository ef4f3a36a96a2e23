#include "Outside/Desktop/ApplicationScript.h"

#include <filesystem>
#include <string_view>

namespace outside::desktop {

struct ApplicationScript::Statement {
    enum class Kind { ifRunning, tell, returnURL };
    Kind kind = Kind::returnURL;
    std::string application;  // ifRunning and tell: the program's path
    std::string tabTerm;      // returnURL
    std::vector<Statement> body;
};

namespace {

using Statement = ApplicationScript::Statement;
using Lines = std::vector<std::string_view>;

std::string_view trimmed(std::string_view line) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

bool consume(std::string_view& text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// A quoted string at the start of `text`, its escapes undone; `text` is left after it.
std::optional<std::string> quoted(std::string_view& text) {
    if (!consume(text, "\"")) return std::nullopt;
    std::string value;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
            if (++i == text.size()) return std::nullopt;
            value += text[i];
        } else if (text[i] == '"') {
            text.remove_prefix(i + 1);
            return value;
        } else {
            value += text[i];
        }
    }
    return std::nullopt;
}

// The statements from `next` up to the line `end` (none for the whole program, which must then
// run to its last line); `next` is left after that line.
std::optional<std::vector<Statement>> block(const Lines& lines, std::size_t& next, std::optional<std::string_view> end) {
    std::vector<Statement> statements;
    while (next < lines.size()) {
        std::string_view line = lines[next++];
        if (end && line == *end) return statements;
        Statement statement;
        std::string_view rest = line;
        if (consume(rest, "if application ")) {
            auto application = quoted(rest);
            if (!application || rest != " is running") return std::nullopt;
            auto body = block(lines, next, "end if");
            if (!body) return std::nullopt;
            statement = {Statement::Kind::ifRunning, std::move(*application), {}, std::move(*body)};
        } else if (consume(rest, "tell application ")) {
            auto application = quoted(rest);
            if (!application || !rest.empty()) return std::nullopt;
            auto body = block(lines, next, "end tell");
            if (!body) return std::nullopt;
            statement = {Statement::Kind::tell, std::move(*application), {}, std::move(*body)};
        } else if (consume(rest, "return URL of ") && rest.size() > std::string_view(" of first window").size() &&
                   rest.ends_with(" of first window")) {
            rest.remove_suffix(std::string_view(" of first window").size());
            if (rest != kCurrentTabTerm && rest != kActiveTabTerm) return std::nullopt;
            statement = {Statement::Kind::returnURL, {}, std::string(rest), {}};
        } else {
            return std::nullopt;
        }
        statements.push_back(std::move(statement));
    }
    if (end) return std::nullopt;  // a block left open
    return statements;
}

Value::Dictionary failure(std::int64_t number, std::string message) {
    return Value::Dictionary{{kScriptErrorNumberKey, Value(number)}, {kScriptErrorMessageKey, Value(std::move(message))}};
}

// The running browser when it runs the program `application`; none otherwise.
std::optional<BrowserPageAnswer> running(const std::string& application, const std::string& service) {
    auto answer = askBrowserPage(service);
    if (!answer || answer->application.bundleLocation != std::filesystem::path(application)) return std::nullopt;
    return answer;
}

// Runs the statements in order; none while none of them returned.
std::optional<ApplicationScript::Outcome> run(const std::vector<Statement>& statements, const std::optional<std::string>& told,
                                              const std::string& service) {
    for (const auto& statement : statements) {
        switch (statement.kind) {
        case Statement::Kind::ifRunning:
            if (!running(statement.application, service)) break;
            if (auto outcome = run(statement.body, told, service)) return outcome;
            break;
        case Statement::Kind::tell:
            if (!running(statement.application, service)) return failure(kScriptErrorApplicationNotRunning, "Application isn't running.");
            if (auto outcome = run(statement.body, statement.application, service)) return outcome;
            break;
        case Statement::Kind::returnURL: {
            if (!told) return failure(kScriptErrorCannotGetObject, "Can't get URL of " + statement.tabTerm + ".");
            auto browser = running(*told, service);
            if (!browser) return failure(kScriptErrorApplicationNotRunning, "Application isn't running.");
            if (browser->tabTerm != statement.tabTerm)
                return failure(kScriptErrorCannotGetObject, "Can't get " + statement.tabTerm + " of window 1.");
            if (!browser->url) return ScriptDescriptor{};
            return ScriptDescriptor{ScriptDescriptor::typeUTF8Text, std::vector<std::uint8_t>(browser->url->begin(), browser->url->end())};
        }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ScriptDescriptor::stringValue() const {
    if (descriptorType != typeUTF8Text) return std::nullopt;
    return std::string(data.begin(), data.end());
}

std::optional<ApplicationScript> ApplicationScript::make(const std::string& source, std::string service) {
    Lines lines;
    std::string_view text = source;
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (auto line = trimmed(text.substr(0, end)); !line.empty()) lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    std::size_t next = 0;
    auto program = block(lines, next, std::nullopt);
    if (!program) return std::nullopt;
    return ApplicationScript(std::make_shared<const std::vector<Statement>>(std::move(*program)), std::move(service));
}

ApplicationScript::Outcome ApplicationScript::execute() const {
    if (auto outcome = run(*program_, std::nullopt, service_)) return std::move(*outcome);
    return ScriptDescriptor{};
}

}  // namespace outside::desktop
