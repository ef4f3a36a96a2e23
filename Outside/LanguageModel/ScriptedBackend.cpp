#include "Outside/LanguageModel/ScriptedBackend.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/LanguageModelError.h"

namespace outside::lm {

namespace {

using ordered = nlohmann::ordered_json;

// `where` is a path into the script, so a message reads: script: turn 2.expect.toolOutputs[0]:
// "tool" is missing.
Error invalid(std::string where, std::string what) {
    return makeError(LanguageModelErrorCode::InvalidTranscript, "script: " + where + ": " + what);
}

// Reads one object, refusing keys it does not know (a misspelt expectation must not pass
// silently).
class Reader {
public:
    Reader(const Value& v, std::string where) : v_(v), where_(std::move(where)) {}
    // The getters below check the type of one key but do not notice a misspelt one, so the
    // functions here call object() before they read anything else. A new key of the format has to
    // be added to the matching list, or scripts that use it are refused.
    Status object(std::initializer_list<std::string_view> known) const {
        const auto* d = v_.asDictionary();
        if (!d) return invalid(where_, "should be an object");
        for (const auto& [key, value] : *d) {
            bool ok = false;
            for (auto k : known) ok = ok || k == key;
            // The key comes from the file and may be very long, so at most 40 bytes of it go into
            // the message.
            if (!ok) return invalid(where_, "unknown key \"" + key.substr(0, 40) + "\"");
        }
        return {};
    }
    // Has three outcomes: an error for a value of the wrong type, an empty optional for an absent
    // key, and the text itself. boolean() and number() work the same way.
    Result<std::optional<std::string>> string(std::string_view key) const {
        const Value* v = v_.find(key);
        if (!v) return std::optional<std::string>{};
        if (!v->isString()) return invalid(where_, "\"" + std::string(key) + "\" should be a text");
        return std::optional<std::string>(*v->asString());
    }
    Result<std::optional<bool>> boolean(std::string_view key) const {
        const Value* v = v_.find(key);
        if (!v) return std::optional<bool>{};
        if (!v->isBool()) return invalid(where_, "\"" + std::string(key) + "\" should be true or false");
        return std::optional<bool>(*v->asBool());
    }
    Result<std::optional<double>> number(std::string_view key) const {
        const Value* v = v_.find(key);
        if (!v) return std::optional<double>{};
        if (!v->isNumber()) return invalid(where_, "\"" + std::string(key) + "\" should be a number");
        return std::optional<double>(*v->asDouble());
    }
    // A null answer does not say whether the key is absent or holds something other than a list;
    // `error` does. It is set just for the wrong type, and callers take an empty error.domain to
    // mean that nothing went wrong.
    const Value::Array* array(std::string_view key, Error& error) const {
        const Value* v = v_.find(key);
        if (!v) return nullptr;
        if (!v->isArray()) error = invalid(where_, "\"" + std::string(key) + "\" should be a list");
        return v->asArray();
    }
    const std::string& where() const { return where_; }

private:
    // A reference, so the value must outlive the Reader.
    const Value& v_;
    std::string where_;
};

// Declares `var` in the enclosing scope, or leaves the enclosing function with the error. It
// expands to several statements, so it cannot be the body of an `if` without braces, and as it
// also declares `var`Result, a name can be used once per scope.
#define LM_TRY(var, expr)                            \
    auto var##Result = (expr);                       \
    if (!var##Result) return std::move(var##Result).error(); \
    auto var = std::move(*var##Result)

// A key left out of the script leaves its field empty, and mismatch() then does not check that
// point. An empty object therefore accepts any request.
Result<ScriptedExpectation> readExpectation(const Value& v, const std::string& where) {
    Reader r(v, where);
    if (auto s = r.object({"prompt", "promptContains", "toolOutputs", "tools", "toolChoice", "structured", "imageIdentifiers"}); !s) return s.error();
    ScriptedExpectation e;
    LM_TRY(prompt, r.string("prompt"));
    e.prompt = prompt;
    LM_TRY(contains, r.string("promptContains"));
    e.promptContains = contains;
    LM_TRY(structured, r.boolean("structured"));
    e.structured = structured;
    LM_TRY(choice, r.string("toolChoice"));
    if (choice) {
        // An unknown name gives an empty optional, which would read as "not checked" later, so it
        // is refused here.
        e.toolChoice = toolChoiceNamed(*choice);
        if (!e.toolChoice) return invalid(where, "\"toolChoice\" should be \"automatic\", \"required\" or \"none\"");
    }
    // Shared by the array() calls below, in the lambda and for "toolOutputs".
    Error error;
    // A list of texts under `key`, when there is one.
    auto texts = [&](std::string_view key, std::optional<std::vector<std::string>>& into) -> Status {
        const auto* list = r.array(key, error);
        // No list and no error means the key is absent: success, with `into` left empty.
        if (!list) return error.domain.empty() ? Status::success() : Status(error);
        std::vector<std::string> names;
        for (const auto& t : *list) {
            if (!t.isString()) return invalid(where, "\"" + std::string(key) + "\" should list texts");
            names.push_back(*t.asString());
        }
        // An empty list is stored too and differs from an absent key: "tools": [] expects that no
        // tools are offered, while no "tools" key accepts any.
        into = std::move(names);
        return Status::success();
    };
    if (auto read = texts("tools", e.tools); !read) return read.error();
    if (auto read = texts("imageIdentifiers", e.imageIdentifiers); !read) return read.error();
    if (const auto* outputs = r.array("toolOutputs", error)) {
        std::vector<ScriptedToolOutput> list;
        for (std::size_t i = 0; i < outputs->size(); ++i) {
            // List positions count from 0 in messages, while turns count from 1, as in "turn
            // 1.expect.toolOutputs[0]".
            Reader o((*outputs)[i], where + ".toolOutputs[" + std::to_string(i) + "]");
            if (auto s = o.object({"tool", "output", "outputContains", "isError"}); !s) return s.error();
            ScriptedToolOutput out;
            LM_TRY(tool, o.string("tool"));
            if (!tool) return invalid(o.where(), "\"tool\" is missing");
            out.toolName = *tool;
            LM_TRY(text, o.string("output"));
            out.output = text;
            LM_TRY(part, o.string("outputContains"));
            out.outputContains = part;
            LM_TRY(isError, o.boolean("isError"));
            out.isError = isError;
            list.push_back(std::move(out));
        }
        e.toolOutputs = std::move(list);
    }
    // Catches a "toolOutputs" that is not a list, for which the block above was skipped.
    if (!error.domain.empty()) return error;
    return e;
}

// Text, tool calls, content and an error may stand in one reply without complaint here; play()
// answers with the error alone when there is one.
Result<ScriptedReply> readReply(const Value& v, const std::string& where) {
    Reader r(v, where);
    if (auto s = r.object({"text", "toolCalls", "content", "error", "usage"}); !s) return s.error();
    ScriptedReply reply;
    LM_TRY(text, r.string("text"));
    reply.text = text.value_or("");
    // Kept as it stands, with no check of its type, since a structured answer may have any shape.
    if (const Value* content = v.find("content")) reply.content = *content;
    Error error;
    if (const auto* calls = r.array("toolCalls", error)) {
        for (std::size_t i = 0; i < calls->size(); ++i) {
            Reader c((*calls)[i], where + ".toolCalls[" + std::to_string(i) + "]");
            if (auto s = c.object({"id", "tool", "arguments"}); !s) return s.error();
            ToolCall call;
            LM_TRY(id, c.string("id"));
            call.id = id.value_or("");
            LM_TRY(tool, c.string("tool"));
            if (!tool) return invalid(c.where(), "\"tool\" is missing");
            call.toolName = *tool;
            const Value* arguments = (*calls)[i].find("arguments");
            // A call carries its arguments as JSON text. A missing key becomes an empty object, a
            // text is taken without parsing, and any other value is encoded.
            if (!arguments) {
                call.arguments = "{}";
            } else if (const auto* raw = arguments->asString()) {
                call.arguments = *raw;  // as the model wrote it, well-formed or not
            } else {
                auto encoded = json::encode(*arguments);
                if (!encoded) return invalid(c.where(), "\"arguments\" cannot be written as JSON");
                call.arguments = *encoded;
            }
            reply.toolCalls.push_back(std::move(call));
        }
    }
    if (!error.domain.empty()) return error;
    if (const Value* e = v.find("error")) {
        Reader er(*e, where + ".error");
        if (auto s = er.object({"code", "description", "retryAfterSeconds"}); !s) return s.error();
        LM_TRY(code, er.string("code"));
        // The test for a missing code comes first because the second half dereferences it. Once
        // both pass, the lookup below is known to hold a value.
        if (!code || !codeNamed(*code)) return invalid(er.where(), "\"code\" should name an error of the runtime");
        reply.error = codeNamed(*code);
        LM_TRY(description, er.string("description"));
        // Without a description the code's own name serves as the words of the error.
        reply.errorDescription = description.value_or(std::string(*code));
        LM_TRY(seconds, er.number("retryAfterSeconds"));
        reply.retryAfterSeconds = seconds;
    }
    if (const Value* u = v.find("usage")) {
        Reader ur(*u, where + ".usage");
        if (auto s = ur.object({"promptTokens", "completionTokens"}); !s) return s.error();
        LM_TRY(prompt, ur.number("promptTokens"));
        LM_TRY(completion, ur.number("completionTokens"));
        // Counts are read as doubles and cut to whole numbers, so 12.9 becomes 12; a missing count
        // is 0.
        reply.usage.promptTokens = static_cast<std::int64_t>(prompt.value_or(0));
        reply.usage.completionTokens = static_cast<std::int64_t>(completion.value_or(0));
    }
    return reply;
}

// Goes by way of JSON text, which both kinds of value can be turned into or read from. A value
// that cannot be encoded becomes null.
ordered toOrdered(const Value& v) {
    auto text = json::encode(v);
    if (!text) return nullptr;
    return ordered::parse(*text);
}

// Quotes a text for a mismatch message and keeps the message short: of a text of 500 bytes the
// first 120 are shown, followed by "...".
std::string shown(std::string_view text) {
    constexpr std::size_t kShown = 120;
    std::string out = "\"" + std::string(text.substr(0, kShown));
    if (text.size() > kShown) out += "...";
    return out + "\"";
}

}  // namespace

Result<Script> Script::fromJSON(std::string_view text) {
    // Checked before decoding, so an oversized text costs no parsing. fromFile() applies the same
    // limit when it reads.
    if (text.size() > kMaximumFileBytes) return invalid("file", "larger than " + std::to_string(kMaximumFileBytes) + " bytes");
    DecodeLimits limits;
    limits.maxDepth = 64;
    auto decoded = json::decode(text, limits);
    if (!decoded) return invalid("file", "not JSON (" + decoded.error().localizedDescription() + ")");
    Reader top(*decoded, "top level");
    if (auto s = top.object({"format", "version", "model", "turns"}); !s) return s.error();
    LM_TRY(format, top.string("format"));
    // An empty optional is unequal to any text, so a missing "format" is refused here with the
    // same message as a wrong one. The version test below works alike.
    if (format != std::string(kScriptFormat)) return invalid("top level", "\"format\" should be \"" + std::string(kScriptFormat) + "\"");
    LM_TRY(version, top.number("version"));
    if (version != 1.0) return invalid("top level", "\"version\" should be 1");
    Script script;
    LM_TRY(model, top.string("model"));
    if (model) script.model = *model;
    Error error;
    const auto* turns = top.array("turns", error);
    // Comes before the null test, so that "turns" of the wrong type is reported as such and not as
    // missing. An empty list passes and gives a script whose first request is already past the
    // end.
    if (!error.domain.empty()) return error;
    if (!turns) return invalid("top level", "\"turns\" is missing");
    for (std::size_t i = 0; i < turns->size(); ++i) {
        // Counted from 1, as play() does, so a turn has the same number in reading errors and in
        // replay errors.
        const std::string where = "turn " + std::to_string(i + 1);
        Reader t((*turns)[i], where);
        if (auto s = t.object({"expect", "reply"}); !s) return s.error();
        ScriptedTurn turn;
        if (const Value* e = (*turns)[i].find("expect")) {
            LM_TRY(expect, readExpectation(*e, where + ".expect"));
            turn.expect = std::move(expect);
        }
        const Value* reply = (*turns)[i].find("reply");
        if (!reply) return invalid(where, "\"reply\" is missing");
        LM_TRY(r, readReply(*reply, where + ".reply"));
        turn.reply = std::move(r);
        script.turns.push_back(std::move(turn));
    }
    return script;
}

Result<Script> Script::fromFile(const std::filesystem::path& path) {
    auto bytes = readFile(path, kMaximumFileBytes);
    if (!bytes) {
        // The message names the file without its folder; the cause stays attached as the
        // underlying error.
        Error error = invalid(path.filename().string(), "cannot be read (" + bytes.error().localizedDescription() + ")");
        error.setUnderlyingError(bytes.error());
        return error;
    }
    return fromJSON(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// Optional fields are written just when they are set, because fromJSON() takes a present key as
// something to check. The ordered JSON type keeps keys in the order they are assigned here.
std::string Script::toJSON() const {
    ordered top = ordered::object();
    top["format"] = std::string(kScriptFormat);
    top["version"] = 1;
    top["model"] = model;
    ordered turnsOut = ordered::array();
    for (const auto& turn : turns) {
        ordered t = ordered::object();
        ordered e = ordered::object();
        const auto& x = turn.expect;
        if (x.prompt) e["prompt"] = *x.prompt;
        if (x.promptContains) e["promptContains"] = *x.promptContains;
        if (x.toolOutputs) {
            ordered list = ordered::array();
            for (const auto& o : *x.toolOutputs) {
                ordered item = ordered::object();
                item["tool"] = o.toolName;
                if (o.output) item["output"] = *o.output;
                if (o.outputContains) item["outputContains"] = *o.outputContains;
                if (o.isError) item["isError"] = *o.isError;
                list.push_back(std::move(item));
            }
            e["toolOutputs"] = std::move(list);
        }
        if (x.tools) e["tools"] = *x.tools;
        if (x.toolChoice) e["toolChoice"] = std::string(toolChoiceName(*x.toolChoice));
        if (x.structured) e["structured"] = *x.structured;
        if (x.imageIdentifiers) e["imageIdentifiers"] = *x.imageIdentifiers;
        // Written even when empty, so a turn that expects nothing shows as "expect": {}.
        t["expect"] = std::move(e);
        ordered r = ordered::object();
        const auto& y = turn.reply;
        // An empty text is left out when tool calls, content or an error say what the reply is. If
        // none does, "text": "" is written so that the reply is not a bare {}.
        if (!y.text.empty() || (y.toolCalls.empty() && !y.content && !y.error)) r["text"] = y.text;
        if (!y.toolCalls.empty()) {
            ordered calls = ordered::array();
            for (const auto& c : y.toolCalls) {
                ordered call = ordered::object();
                // A call without an id stays so in the file; play() makes one up when the turn is
                // replayed.
                if (!c.id.empty()) call["id"] = c.id;
                call["tool"] = c.toolName;
                // Well-formed arguments go into the file as JSON rather than as a quoted text,
                // which is easier to read and edit. With `false` as the last argument, parse()
                // returns a discarded value for malformed input instead of throwing, and the raw
                // text is written then.
                auto parsed = ordered::parse(c.arguments, nullptr, false);
                if (parsed.is_discarded()) {
                    call["arguments"] = c.arguments;
                } else {
                    call["arguments"] = std::move(parsed);
                }
                calls.push_back(std::move(call));
            }
            r["toolCalls"] = std::move(calls);
        }
        if (y.content) r["content"] = toOrdered(*y.content);
        if (y.error) {
            ordered err = ordered::object();
            err["code"] = std::string(codeName(*y.error));
            if (!y.errorDescription.empty()) err["description"] = y.errorDescription;
            if (y.retryAfterSeconds) err["retryAfterSeconds"] = *y.retryAfterSeconds;
            r["error"] = std::move(err);
        }
        // Left out when both counts are zero, which is also what readReply() gives for a missing
        // "usage".
        if (y.usage.promptTokens || y.usage.completionTokens) {
            // The library turns a list of pairs that each begin with a text into an object, not
            // into a list of lists.
            r["usage"] = {{"promptTokens", y.usage.promptTokens}, {"completionTokens", y.usage.completionTokens}};
        }
        t["reply"] = std::move(r);
        turnsOut.push_back(std::move(t));
    }
    top["turns"] = std::move(turnsOut);
    // With `replace`, bytes that are not UTF-8 are written as U+FFFD; the default handler would
    // throw on them.
    return top.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

Status Script::writeToFile(const std::filesystem::path& path) const {
    const std::string text = toJSON();
    return writeFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

struct ScriptedBackend::Impl {
    // Guards the fields below. make() fills in the script before the backend is shared, and play()
    // changes the other two.
    std::mutex mutex;
    Script script;
    // Turns taken so far, which is also the index of the next one.
    std::size_t played = 0;
    // The first mismatch; once set it stays and answers every later request.
    std::optional<Error> failure;

    // What the program added since the model's last turn: the trailing entries that are not
    // the model's.
    static std::pair<const PromptEntry*, std::vector<const ToolOutputEntry*>> newInput(const Transcript& transcript) {
        const PromptEntry* prompt = nullptr;
        std::vector<const ToolOutputEntry*> outputs;
        const auto& entries = transcript.entries();
        std::size_t start = entries.size();
        // Walks back from the end to just after the model's last entry. For a prompt, tool calls
        // and two tool outputs it stops at index 2: no new prompt, two outputs. If the model has
        // not spoken yet, it reaches 0 and takes in the whole transcript.
        while (start > 0 && !std::holds_alternative<ToolCallsEntry>(entries[start - 1]) &&
               !std::holds_alternative<ResponseEntry>(entries[start - 1])) {
            --start;
        }
        for (std::size_t i = start; i < entries.size(); ++i) {
            // If several prompts were added, the last one counts. The pointers lead into the
            // transcript, so they hold just as long as it lives unchanged.
            if (const auto* p = std::get_if<PromptEntry>(&entries[i])) prompt = p;
            if (const auto* o = std::get_if<ToolOutputEntry>(&entries[i])) outputs.push_back(o);
        }
        return {prompt, outputs};
    }

    // Answers the first difference in words, or nothing when the request fits. The checks run in a
    // fixed order and skip expectations that are not set, so a request that differs in several
    // ways is reported for one of them.
    static std::optional<std::string> mismatch(const ScriptedExpectation& x, const ModelRequest& request) {
        auto [prompt, outputs] = newInput(request.transcript);
        // The exact and the partial text may both be given, and then both must hold.
        if (x.prompt || x.promptContains) {
            if (!prompt) return std::string("expected a prompt, the program sent ") + (outputs.empty() ? "nothing new" : "tool outputs");
            const std::string text = prompt->prompt.text();
            if (x.prompt && text != *x.prompt) return "expected the prompt " + shown(*x.prompt) + ", the program sent " + shown(text);
            if (x.promptContains && text.find(*x.promptContains) == std::string::npos) {
                return "expected a prompt containing " + shown(*x.promptContains) + ", the program sent " + shown(text);
            }
        }
        if (x.imageIdentifiers) {
            if (!prompt) return std::string("expected a prompt with images, the program sent ") + (outputs.empty() ? "nothing new" : "tool outputs");
            const auto sent = prompt->prompt.imageIdentifiers();
            if (sent != *x.imageIdentifiers) {
                std::string list;
                for (const auto& n : sent) list += (list.empty() ? "" : ", ") + n;
                return "expected other image identifiers, the program sent [" + list + "]";
            }
        }
        if (x.toolOutputs) {
            // With equal counts settled here, index `i` is valid in both lists below. An expected
            // empty list means that no outputs may have been added.
            if (x.toolOutputs->size() != outputs.size()) {
                return "expected " + std::to_string(x.toolOutputs->size()) + " tool output(s), the program sent " + std::to_string(outputs.size());
            }
            for (std::size_t i = 0; i < outputs.size(); ++i) {
                const auto& want = (*x.toolOutputs)[i];
                const auto& got = *outputs[i];
                const std::string which = "tool output " + std::to_string(i + 1);
                // Outputs are paired by position, so two right answers in swapped order fail here
                // when their tools differ.
                if (want.toolName != got.toolName) return which + ": expected tool " + shown(want.toolName) + ", the program answered " + shown(got.toolName);
                if (want.output && *want.output != got.text) return which + " (" + want.toolName + "): expected " + shown(*want.output) + ", the program sent " + shown(got.text);
                if (want.outputContains && got.text.find(*want.outputContains) == std::string::npos) {
                    return which + " (" + want.toolName + "): expected text containing " + shown(*want.outputContains) + ", the program sent " + shown(got.text);
                }
                if (want.isError && *want.isError != got.isError) return which + " (" + want.toolName + "): expected " + (*want.isError ? "an error" : "no error");
            }
        }
        if (x.tools) {
            std::vector<std::string> offered;
            for (const auto& t : request.tools) offered.push_back(t.name);
            // Order counts: the same tools offered in another order are a mismatch.
            if (offered != *x.tools) {
                std::string list;
                for (const auto& n : offered) list += (list.empty() ? "" : ", ") + n;
                return "expected other tools, the program offered [" + list + "]";
            }
        }
        if (x.toolChoice && *x.toolChoice != request.options.toolChoice) {
            return "expected tool choice \"" + std::string(toolChoiceName(*x.toolChoice)) + "\", the program asked for \"" +
                   std::string(toolChoiceName(request.options.toolChoice)) + "\"";
        }
        // What matters is whether a schema was sent; the schema itself is not compared.
        if (x.structured && *x.structured != request.responseSchema.has_value()) {
            return *x.structured ? "expected a structured answer to be asked for" : "expected a text answer to be asked for";
        }
        return std::nullopt;
    }

    // The lock is held for the whole call, so two requests at once take two different turns.
    Result<ModelTurn> play(const ModelRequest& request) {
        std::lock_guard lock(mutex);
        // After a mismatch the program and the script are out of step, so later turns are not
        // tried and the same error comes back.
        if (failure) return *failure;
        const std::size_t number = played + 1;
        // With two turns in the script the third request has number 3 and ends here. Neither
        // `played` nor `failure` changes, so further requests end here too and isFinished() stays
        // true.
        if (played >= script.turns.size()) {
            Error error = makeError(LanguageModelErrorCode::TranscriptExhausted,
                                    "turn " + std::to_string(number) + ": the script has only " + std::to_string(script.turns.size()) + " turn(s)");
            error.set(kTurnNumberKey, Value(static_cast<std::int64_t>(number)));
            return error;
        }
        const ScriptedTurn& turn = script.turns[played];
        // Moves on before the check, so a turn that does not match still counts in turnsPlayed().
        ++played;
        if (auto wrong = mismatch(turn.expect, request)) {
            Error error = makeError(LanguageModelErrorCode::TranscriptMismatch, "turn " + std::to_string(number) + ": " + *wrong);
            error.set(kTurnNumberKey, Value(static_cast<std::int64_t>(number)));
            failure = error;
            return error;
        }
        const ScriptedReply& reply = turn.reply;
        // A scripted error is a normal answer and is not stored in `failure`. The next request
        // gets the next turn, which lets a script play a rate limit followed by a successful
        // retry.
        if (reply.error) {
            if (*reply.error == LanguageModelErrorCode::RateLimited) {
                std::optional<Date> until;
                // The wait counts from the moment of the replay, so a script with 30 seconds gives
                // a time 30 seconds ahead whenever it is played.
                if (reply.retryAfterSeconds) until = dispatch::wallNow().addingSeconds(*reply.retryAfterSeconds);
                return makeRateLimitedError(until, reply.errorDescription);
            }
            return makeError(*reply.error, reply.errorDescription);
        }
        ModelTurn out;
        out.text = reply.text;
        out.usage = reply.usage;
        out.toolCalls = reply.toolCalls;
        for (std::size_t i = 0; i < out.toolCalls.size(); ++i) {
            // Fills in ids that the script leaves out: the second call of turn 3 becomes
            // "call_3_2". Since they depend on position alone, each replay of a script gives the
            // same ids.
            if (out.toolCalls[i].id.empty()) out.toolCalls[i].id = "call_" + std::to_string(number) + "_" + std::to_string(i + 1);
        }
        if (reply.content) {
            out.content = GeneratedContent(*reply.content);
            // Gives a structured answer a text form as well, unless the script has its own text.
            if (out.text.empty()) out.text = out.content->jsonString();
        }
        return out;
    }
};

namespace {

// Handle for a request whose completion has already run when the caller receives it, so cancel()
// has nothing left to stop.
class Answered : public ModelRequestHandle {
public:
    void cancel() override {}
};

}  // namespace

std::shared_ptr<ScriptedBackend> ScriptedBackend::make(Script script) {
    auto impl = std::make_unique<Impl>();
    impl->script = std::move(script);
    // The constructor is private and std::make_shared could not call it, hence the plain `new`.
    return std::shared_ptr<ScriptedBackend>(new ScriptedBackend(std::move(impl)));
}

ScriptedBackend::ScriptedBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the full Impl to destroy it, and the header just declares
// that type.
ScriptedBackend::~ScriptedBackend() = default;

std::string ScriptedBackend::modelName() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->script.model;
}

std::shared_ptr<ModelRequestHandle> ScriptedBackend::complete(ModelRequest request, ModelTurnCompletion completion) {
    // play() has returned and released the mutex before the completion runs, so the completion may
    // itself call complete() or turnsPlayed() without a deadlock. It also runs before the caller
    // has the handle.
    completion(impl_->play(request));
    return std::make_shared<Answered>();
}

std::size_t ScriptedBackend::turnsPlayed() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->played;
}

bool ScriptedBackend::isFinished() const {
    std::lock_guard lock(impl_->mutex);
    // A mismatch on the last turn leaves `played` equal to the number of turns, so the failure has
    // to be tested as well. A script without turns is finished from the start.
    return impl_->played >= impl_->script.turns.size() && !impl_->failure;
}

}  // namespace outside::lm
#undef LM_TRY
