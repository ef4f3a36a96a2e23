// Writes JSON text straight into a string, one value at a time, in the exact form
// json::encode() gives: compact (no spaces), or indented by `indent` spaces a level with each
// member and element on a line of its own and ": " after keys; empty containers as {} and [];
// strings with only '"', '\\' and the control characters escaped (\b \f \n \r \t, the others
// as \u00xx), everything else (text beyond ASCII included) as it is; integers in decimal;
// doubles in their shortest round-trip digits, always with a fraction or an exponent ("1.0",
// "1e+16", "1e-05"), non-finite ones as null.
//
// The caller writes members in the order they are to appear (sorted by key, for text that
// matches encode()) and gives well-formed calls: a key before each member's value, a value
// after each key, containers closed in order. Text must be valid UTF-8: string() and key()
// write nothing and answer false when it is not.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace outside::json {

class Writer {
public:
    // Appends to `out`; `indent` < 0 writes compact text.
    explicit Writer(std::string& out, int indent = -1) : out_(out), indent_(indent) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    [[nodiscard]] bool key(std::string_view name);
    [[nodiscard]] bool string(std::string_view text);
    void integer(std::int64_t n);
    void unsignedInteger(std::uint64_t n);
    void real(double d);
    void boolean(bool b) { literal(b ? "true" : "false"); }
    void null() { literal("null"); }
    // A value already written as compact JSON text (by a Writer or an equal encoder), copied as
    // it is. Only for compact output.
    void raw(std::string_view json) { literal(json); }

private:
    void open(char bracket);
    void close(char bracket);
    void beforeValue();
    void newLine(std::size_t depth);
    void literal(std::string_view text) {
        beforeValue();
        out_ += text;
    }

    struct Open {
        bool object;
        bool empty;  // nothing written in it yet
    };

    std::string& out_;
    int indent_;
    std::vector<Open> open_;
    bool afterKey_ = false;  // a key is written, its value not yet
};

// Appends `text` as a quoted JSON string, escaped as the Writer escapes it; false (and nothing
// appended) when the text is not valid UTF-8.
[[nodiscard]] bool appendQuoted(std::string& out, std::string_view text);

// The character a two-character escape in JSON text stands for, given the character after its
// backslash ('"', '\\', '/', 'b', 'f', 'n', 'r' or 't'); 0 for any other (a \u escape or none).
constexpr char plainEscape(char c) noexcept {
    switch (c) {
        case '"': return '"';
        case '\\': return '\\';
        case '/': return '/';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        default: return 0;
    }
}

}  // namespace outside::json
