// The generated files of the variable store: the script file and variables style sheet that
// give referenced variables their values, the rules style sheet, and "unsafe-data.json".
//
// The values come from a web page and the rules from a model, and the data file may have been
// changed on disk, so nothing is written that could leave its place in the file: names are
// those the extension's own files reference (which match the reference patterns), values go
// into scripts as JSON string literals, style values and selectors that could close a
// declaration, a block or a comment are left out, and only well-formed suffixes name files.
#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <system_error>
#include <vector>

#include "Outside/Base/Coding.h"
#include "Outside/Base/CodingSupport.h"
#include "Outside/Base/FileSystem.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableNaming.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableStore.h"

namespace fs = std::filesystem;
using outside::Value;

namespace {

using Store = KRTVimbleExtensionsVariableStore;
using UnsafeVariable = Store::UnsafeVariable;
using UnsafeCSSRule = Store::UnsafeCSSRule;
using VariableType = Store::VariableType;
using Suffix = std::optional<std::string>;

// Shared by the stub script and the stub variables sheet. The second wraps it in a block comment,
// so the text must not contain the sequence that closes one.
const char* const kStubNote = "Stub file \xE2\x80\x94 actual values are loaded from the page at runtime.";

// A rule with its selector already settled: a placeholder class in stub files, or the usable page
// selectors joined by commas in real ones. renderRuleBlocks prints both fields as they are, so
// checks belong before this point.
struct Resolved {
    std::optional<std::string> sentinel;
    std::string selector;
    std::string declarations;
};

// Both sets hold bare names that can be compared with a variable's name: style references lose
// their two leading dashes on the way in.
struct References {
    std::set<std::string> script;
    std::set<std::string> style;
};

// The cast matters where char is signed: without it the bytes of non-ASCII UTF-8 text would be
// negative, fall below 0x20 and count as control characters. Line breaks and tabs do count.
bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A page value that stays one value inside a declaration or a selector list.
bool isContainedStyleText(std::string_view text, bool allowSemicolon) {
    if (text.find_first_of("{}") != std::string_view::npos || hasControlCharacter(text)) return false;
    if (text.find("/*") != std::string_view::npos || text.find("*/") != std::string_view::npos) return false;
    // A final backslash would escape whatever is written after the value, such as the semicolon
    // that ends the declaration. The find also guards back(), which must not be called on an empty
    // text.
    if (text.find('\\') != std::string_view::npos && text.back() == '\\') return false;
    // Selectors may contain a semicolon, for instance in a quoted attribute value. In a style
    // value it would end the declaration: "red; width: 0" would add a second one.
    return allowSemicolon || text.find(';') == std::string_view::npos;
}

// ASCII only, starting with a letter, because the sentinel is printed unquoted between square
// brackets: "no-ads" passes, while "1a", "a]" and an empty text fail.
bool isAttributeName(std::string_view text) {
    if (text.empty() || !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// A rule as the model may have written it: declarations within one block, a usable sentinel.
bool isWritableRule(const UnsafeCSSRule& rule) {
    // Semicolons are accepted here, since one rule may carry several declarations. Only braces
    // could end its block or open another. A rule without a sentinel is fine and is printed
    // unconditionally.
    return rule.declarations.find_first_of("{}") == std::string::npos && (!rule.sentinel || isAttributeName(*rule.sentinel));
}

// No suffix is valid and stands for the plain, unsuffixed files.
bool isUsableSuffix(const Suffix& suffix) { return !suffix || Store::fileSuffixPattern().matches(*suffix); }

// Meant for matches of the style reference pattern, so "--accent" gives "accent". A text shorter
// than two characters would make substr throw.
std::string withoutDashes(const std::string& reference) { return reference.substr(2); }

// Every folder that can be read is scanned: one that cannot (its permission taken away, gone
// meanwhile) is passed over and the scan goes on with the rest.
References scanReferences(const fs::path& directory) {
    // Walks the tree with an explicit stack instead of a recursive iterator, so an error ends only
    // the folder it occurred in and the folders still on the stack are visited.
    References found;
    std::vector<fs::path> folders{directory};
    while (!folders.empty()) {
        fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::string name = it->path().filename().string();
            // Applies to folders too: a dot folder is not pushed, so nothing below it is scanned.
            if (name.empty() || name[0] == '.') continue;
            std::error_code entryError;
            // symlink_status describes the link itself, not its target. A link to a folder is
            // therefore not taken for a directory, which also keeps the walk from running in
            // circles.
            auto status = it->symlink_status(entryError);
            if (entryError) continue;
            if (status.type() == fs::file_type::directory) {
                folders.push_back(it->path());
                continue;
            }
            // Links are never followed: what they point to is not the extension's.
            if (status.type() != fs::file_type::regular) continue;
            // Files with this prefix do not count as users of a variable. Otherwise a name that
            // occurs only in such a file would keep its variable referenced after the extension's
            // own code stopped using it.
            if (name.rfind("unsafe-variables", 0) == 0) continue;
            auto extension = it->path().extension().string();
            bool script = extension == ".js", style = extension == ".css";
            if (!script && !style) continue;
            auto bytes = outside::readFile(it->path(), std::numeric_limits<std::size_t>::max());
            if (!bytes) continue;
            std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            if (!outside::coding::isValidUTF8(text)) continue;  // not text: not read at all
            if (script)
                for (auto& match : Store::scriptReferencePattern().allMatches(text)) found.script.insert(std::move(match));
            else
                for (auto& match : Store::styleReferencePattern().allMatches(text)) found.style.insert(withoutDashes(match));
        }
    }
    return found;
}

// A JSON string is also a valid script string once the two separators below are escaped, so
// quotes, backslashes and line breaks in a page value stay inside the literal. If encoding fails,
// an empty literal keeps the statement parseable.
std::string javaScriptStringLiteral(const std::string& text) {
    auto encoded = outside::json::encode(Value(text));
    if (!encoded) return "\"\"";
    // Line and paragraph separators end a line in older script parsers.
    std::string literal;
    for (std::size_t i = 0; i < encoded->size(); ++i) {
        // Near the end compare looks at the fewer bytes that remain and finds them unequal, so it
        // does not read past the text. On a match the added 2 and the loop's own step together
        // skip all three bytes.
        if (encoded->compare(i, 3, "\xE2\x80\xA8") == 0 || encoded->compare(i, 3, "\xE2\x80\xA9") == 0) {
            literal += (*encoded)[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            literal += (*encoded)[i];
        }
    }
    return literal;
}

// Rules without a sentinel come first, in their given order, followed by one block for each
// sentinel, sorted by sentinel name. The order matters in CSS, where the later of two equally
// specific rules wins.
std::vector<std::string> renderRuleBlocks(const std::vector<Resolved>& rules) {
    std::vector<std::string> blocks;
    std::map<std::string, std::vector<const Resolved*>> toggleable;
    for (const auto& rule : rules) {
        if (rule.sentinel)
            toggleable[*rule.sentinel].push_back(&rule);
        else
            blocks.push_back(rule.selector + " {\n    " + rule.declarations + "\n}");
    }
    for (const auto& [sentinel, group] : toggleable) {
        std::vector<std::string> inner;
        for (const auto* rule : group) inner.push_back("    " + rule->selector + " {\n        " + rule->declarations + "\n    }");
        // The group's rules are nested, so one attribute switches them all: with sentinel "no-ads"
        // the block opens with html:not([no-ads]) and stops applying once the html element has
        // that attribute.
        blocks.push_back("html:not([" + sentinel + "]) {\n" + KRTVimbleExtensionsTools::joined(inner, "\n\n") + "\n}");
    }
    return blocks;
}

// No text means the file should not exist; removing one that is already absent is not an error.
// Failures to write or remove are not reported to the caller.
void writeOrRemove(const fs::path& file, const std::optional<std::string>& text) {
    if (!text) {
        std::error_code error;
        fs::remove(file, error);
        return;
    }
    (void)outside::writeFileAtomically(file, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()), 0644);
}

// Names are printed unquoted as script identifiers, so the caller must pass only variables whose
// names were matched by the script reference pattern, as writeFiles does.
std::string scriptFile(const std::vector<const UnsafeVariable*>& variables, bool real) {
    std::vector<std::string> lines;
    if (!real) lines.emplace_back(std::string("// ") + kStubNote);
    for (const auto* variable : variables) {
        std::string literal;
        if (!real) {
            literal = "\"...\"";
        } else if (variable->values.size() == 1) {
            literal = javaScriptStringLiteral(variable->values.front());
        } else {
            std::vector<std::string> each;
            for (const auto& value : variable->values) each.push_back(javaScriptStringLiteral(value));
            literal = "[" + KRTVimbleExtensionsTools::joined(each, ", ") + "]";
        }
        lines.push_back("var " + variable->name + " = " + literal + ";");
    }
    return KRTVimbleExtensionsTools::joined(lines, "\n");
}

// Only the first value is used. A custom property is passed on by reference, so "--accent" becomes
// var(--accent) and follows the page; other values are copied literally. Nothing is returned for
// an unusable value, and its line is then left out.
std::optional<std::string> styleValue(const UnsafeVariable& variable) {
    if (variable.values.empty()) return std::nullopt;
    const auto& value = variable.values.front();
    if (variable.type == VariableType::cssCustomProperty)
        return KRTVimbleExtensionsTools::isCustomPropertyName(value) ? std::optional("var(" + value + ")") : std::nullopt;
    return isContainedStyleText(value, false) ? std::optional(value) : std::nullopt;
}

std::string variablesStyleFile(const std::vector<const UnsafeVariable*>& variables, bool real) {
    std::vector<std::string> lines;
    if (!real) lines.emplace_back(std::string("/* ") + kStubNote + " */");
    lines.emplace_back(":root {");
    for (const auto* variable : variables) {
        if (!real) {
            lines.push_back("    --" + variable->name + ": var(...);");
        } else if (auto value = styleValue(*variable)) {
            lines.push_back("    --" + variable->name + ": " + *value + ";");
        }
    }
    lines.emplace_back("}");
    return KRTVimbleExtensionsTools::joined(lines, "\n");
}

// Returning nothing makes the caller remove the file. That happens only for real output with no
// usable rule; a stub has at least its note.
std::optional<std::string> rulesStyleFile(const std::vector<const UnsafeCSSRule*>& rules,
                                          const std::map<std::string, const UnsafeVariable*>& byName, bool real) {
    std::vector<Resolved> resolved;
    for (const auto* rule : rules) {
        if (!real) {
            // The name becomes part of a class selector and may come from a changed data file, so
            // it has to look like a script name first.
            if (Store::scriptNamePattern().matches(rule->selectorVariableName))
                resolved.push_back({rule->sentinel, ".__unsafe_stub_" + rule->selectorVariableName + "__", rule->declarations});
            continue;
        }
        auto found = byName.find(rule->selectorVariableName);
        // The lookup covers variables of every suffix, so a rule may use a selector stored under
        // another one. A rule whose variable is missing or of another type is skipped.
        if (found == byName.end() || found->second->type != VariableType::cssSelector) continue;
        std::vector<std::string> selectors;
        // Values are judged one by one: from "a.x" and "b{" the rule keeps "a.x". Empty ones must
        // go as well, because an empty item makes a whole selector list invalid.
        for (const auto& value : found->second->values)
            if (!value.empty() && isContainedStyleText(value, true)) selectors.push_back(value);
        if (selectors.empty()) continue;
        resolved.push_back({rule->sentinel, KRTVimbleExtensionsTools::joined(selectors, ", "), rule->declarations});
    }
    if (real && resolved.empty()) return std::nullopt;
    auto blocks = renderRuleBlocks(resolved);
    if (!real) blocks.insert(blocks.begin(), "/* Stub file \xE2\x80\x94 actual selectors are loaded from the page at runtime. */");
    return KRTVimbleExtensionsTools::joined(blocks, "\n\n");
}

Value::Array textArray(const std::vector<std::string>& texts) { return Value::Array(texts.begin(), texts.end()); }

// Unset optional fields are omitted rather than written as null. Values are stored as they are,
// without the checks applied to style output.
Value encodeForData(const UnsafeVariable& variable) {
    Value::Dictionary object{{"name", variable.name},
                             {"type", std::string(Store::rawValue(variable.type))},
                             {"values", textArray(variable.values)}};
    if (variable.resolvedValueType) object["resolvedValueType"] = *variable.resolvedValueType;
    if (variable.fileSuffix) object["fileSuffix"] = *variable.fileSuffix;
    if (variable.ancestorNames) object["ancestorNames"] = textArray(*variable.ancestorNames);
    if (variable.facts) {
        Value::Dictionary facts;
        for (const auto& [key, value] : *variable.facts) facts.emplace(key, value);
        object["facts"] = std::move(facts);
    }
    return object;
}

Value encodeForData(const UnsafeCSSRule& rule) {
    Value::Dictionary object{{"selectorVariableName", rule.selectorVariableName}, {"declarations", rule.declarations}};
    if (rule.sentinel) object["sentinel"] = *rule.sentinel;
    if (rule.fileSuffix) object["fileSuffix"] = *rule.fileSuffix;
    return object;
}


}  // namespace

// Finds which names are in use, splits variables and rules by file suffix, then writes or removes
// three files per suffix. With `real` false they hold placeholders. The lists and map below hold
// pointers into the local snapshots, which must not change after that.
void Store::writeFiles(const fs::path& directory, bool real) {
    auto references = scanReferences(directory);
    auto snapshot = variablesSnapshot();
    const auto allRules = rulesSnapshot();
    auto rules = allRules;
    // Unwritable rules are dropped from this copy only; allRules stays complete for the data file.
    std::erase_if(rules, [](const UnsafeCSSRule& rule) { return !isWritableRule(rule); });

    // A rule's declarations can use custom properties too. They are read from the stored rules, so
    // a variable used nowhere else still gets its line in the variables sheet.
    for (const auto& rule : rules)
        for (auto& property : styleReferencePattern().allMatches(rule.declarations)) references.style.insert(withoutDashes(property));
    // Every stored rule keeps its selector variable in the data file, written out or not.
    std::set<std::string> ruleSelectors;
    for (const auto& rule : allRules) ruleSelectors.insert(rule.selectorVariableName);
    auto referenced = [&](const UnsafeVariable& variable) {
        return references.script.count(variable.name) || references.style.count(variable.name);
    };

    std::set<std::string> suffixes;
    for (const auto& variable : snapshot)
        if (variable.fileSuffix && (referenced(variable) || ruleSelectors.count(variable.name))) suffixes.insert(*variable.fileSuffix);
    for (const auto& rule : rules)
        if (rule.fileSuffix) suffixes.insert(*rule.fileSuffix);
    // The group without a suffix is present even when nothing belongs to it, so its leftover files
    // are removed.
    std::vector<Suffix> groups{std::nullopt};
    for (const auto& suffix : suffixes) groups.emplace_back(suffix);

    std::map<std::string, const UnsafeVariable*> byName;
    // If a name occurs twice, emplace keeps the first variable.
    for (const auto& variable : snapshot) byName.emplace(variable.name, &variable);

    for (const auto& group : groups) {
        // A suffix from a changed data file that could name a path is never used for a file.
        if (!isUsableSuffix(group)) continue;
        std::vector<const UnsafeVariable*> scripts, styles;
        for (const auto& variable : snapshot) {
            if (variable.fileSuffix != group || !referenced(variable)) continue;
            // Kind and place of use must agree: a script-kind variable referenced only in style
            // sheets enters neither list.
            if (isScriptKind(variable.type) && references.script.count(variable.name)) scripts.push_back(&variable);
            if (!isScriptKind(variable.type) && references.style.count(variable.name)) styles.push_back(&variable);
        }
        std::vector<const UnsafeCSSRule*> groupRules;
        for (const auto& rule : rules)
            if (rule.fileSuffix == group) groupRules.push_back(&rule);

        // An empty list becomes no text, which deletes the file left from an earlier run.
        writeOrRemove(directory / scriptFileName(group), scripts.empty() ? std::nullopt : std::optional(scriptFile(scripts, real)));
        writeOrRemove(directory / variablesStyleFileName(group),
                      styles.empty() ? std::nullopt : std::optional(variablesStyleFile(styles, real)));
        writeOrRemove(directory / rulesStyleFileName(group), groupRules.empty() ? std::nullopt : rulesStyleFile(groupRules, byName, real));
    }
    // A stub pass ends here and leaves the data file with the real values untouched.
    if (!real) return;

    std::vector<const UnsafeVariable*> kept;
    for (const auto& variable : snapshot)
        if (referenced(variable) || ruleSelectors.count(variable.name)) kept.push_back(&variable);
    // Tests allRules, not the filtered list, so a rule that could not be written out still keeps
    // the data file in existence.
    if (kept.empty() && allRules.empty()) return writeOrRemove(directory / kDataFileName, std::nullopt);
    Value::Array storedVariables, storedRules;
    for (const auto* variable : kept) storedVariables.push_back(encodeForData(*variable));
    for (const auto& rule : allRules) storedRules.push_back(encodeForData(rule));
    auto encoded = outside::json::encode(
        Value(Value::Dictionary{{"schemaVersion", 1}, {"variables", std::move(storedVariables)}, {"cssRules", std::move(storedRules)}}),
        true, true);
    // If encoding fails, the previous data file stays as it was.
    if (encoded) writeOrRemove(directory / kDataFileName, *encoded);
}
