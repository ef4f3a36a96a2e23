// How the names of captured page variables are formed and checked: the one stored form of a
// requested name for its kind (camelCase "unsafeSidebarContainer" for selectors and XPath
// expressions, kebab-case "unsafe-brand-color" for custom properties and values), the word
// segments of a name, the subject words of a fact name, and the structural words every name
// may use besides the words supplied for a run.
//
// Pure text functions; any thread. Case follows the Unicode properties and mappings.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableStore.h"

namespace KRTVimbleExtensionsTools {

std::string normalizedVariableName(std::string_view name, KRTVimbleExtensionsVariableStore::VariableType type);
std::string kebabCased(std::string_view text);
std::string camelCasedFromKebab(std::string_view text);
std::vector<std::string> camelCaseWords(std::string_view text);
std::vector<std::string> variableNameSegments(std::string_view name, bool isCamelCase);
std::vector<std::string> factSubjectWords(std::string_view factName);
bool factAddsWords(std::string_view factName, const std::set<std::string>& variableWords);
// The 198 structural words, ascending.
const std::set<std::string>& structuralTerms();

// The characters of `text` (code points, UTF-8), and their case by the Unicode properties.
std::vector<std::string> characters(std::string_view text);
bool isUppercaseCharacter(std::string_view character);
std::string uppercased(std::string_view text);
std::string lowercased(std::string_view text);

// "--" and then at least one letter, digit, '-' or '_'.
bool isCustomPropertyName(std::string_view text);

std::string joined(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace KRTVimbleExtensionsTools
