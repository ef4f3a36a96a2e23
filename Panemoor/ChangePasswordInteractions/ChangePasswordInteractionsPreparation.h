// Cleaning the model's list of interactions before a call guards and performs it, and the small
// services through which the change-password tool consults the page element classifier: which
// classifier to use, the node markers and element signatures of page text, and whether a node
// is a submit or navigation target.
//
// The list operations and signatures are pure and run on any thread; the classifier and web
// view operations run on the main queue and answer there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Panemoor/ChangePasswordInteractions/KRTAgentToolsChangePasswordInteractions.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifier.h"

namespace KRTAgentTools::changePasswordInteractions {

using Interaction = ChangePasswordInteraction;

// Drops entries redundant with a neighbour, makes a run of AutoFills one AutoFill, drops a
// scroll that repeats the scroll before it and a trailing scroll after other interactions.
std::vector<Interaction> coalescedInteractions(const std::vector<Interaction>& interactions);
// The last click of the list.
std::optional<Interaction> lastClick(const std::vector<Interaction>& interactions);
// For each click in order, its node, or its text when it has none.
std::vector<std::string> clickTargets(const std::vector<Interaction>& interactions);

// The node identifiers of the "uid=" markers of one line, in order.
std::vector<std::string> nodeMarkers(std::string_view line);
// Page text split at line feeds, empty lines kept.
std::vector<std::string> pageTextLines(std::string_view pageText);

// What an element shows: its line without markers, or, for a line that shows nothing, up to
// four texts of the lines nested under it joined with " | ".
std::optional<std::string> elementSignature(std::size_t lineIndex, const std::vector<std::string>& lines);
// The signature of the first line that contains "uid=" + node.
std::optional<std::string> elementSignature(std::string_view node, std::string_view pageText);
// The node identifiers (first marker of a line) of the lines whose signature is in the set.
std::set<std::string> recentlyClickedNodeIdentifiers(const std::set<std::string>& signatures, std::string_view pageText);

// The shared classifier; none when it is turned off (internal installs only) or failed to load
// (the rule of the tool's elementActionClassifier).
std::shared_ptr<const KRTPasswordChangeClassifier> elementActionClassifier(bool usesElementActionClassifier);

// A filter for predicted nodes that drops links to exactly the page being shown. Main queue.
KRTPasswordChangeClassifier::ShouldSkipNode samePageLinkFilter(KRTTextExtractionResultPtr extractionResult,
                                                               std::weak_ptr<outside::webengine::WebView> webView);

// A resolver for predicted nodes that finds each node's element in the extracted page, as long
// as the web view is there. Main queue.
KRTPasswordChangeClassifier::NodeResolver pageNodeResolver(KRTTextExtractionResultPtr extractionResult,
                                                           std::weak_ptr<outside::webengine::WebView> webView);

}  // namespace KRTAgentTools::changePasswordInteractions
