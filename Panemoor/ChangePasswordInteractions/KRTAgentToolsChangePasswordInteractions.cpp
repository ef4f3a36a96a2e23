/*
 * Carries a tool call from the model's text to typed records and on to the web engine. The schemas
 * tell the model which fields to write; the call then comes back either as generated content,
 * decoded leniently, or as JSON, decoded strictly. Both decodings of an interaction end in the
 * same step, which may derive a click's text from its purpose, so later code sees one shape
 * whichever way the call arrived. From there an interaction can be turned into the engine's record
 * or described for people. The tool's constructor, its instructions to the model and a short
 * diagnostic line built on the strict decoding complete the picture.
 */
#include "Panemoor/ChangePasswordInteractions/KRTAgentToolsChangePasswordInteractions.h"

#include <algorithm>

#include "Outside/Base/URL.h"
#include "Outside/Velloway/AgentTools/KRTToolOutputConvertible.h"

namespace KRTAgentTools {

using outside::Error;
using outside::Result;
using outside::Value;
using outside::lm::GeneratedContent;
using outside::lm::GenerationSchema;
using outside::lm::GenerableTraits;
using outside::lm::SchemaField;
using outside::lm::SchemaType;
using outside::webengine::WebView;

// The names come from the GenerableCases tables in the header, so a new enumerator needs its row
// there as well. The same names appear in debug output, in diagnostic summaries and in the
// examples given to the model.
std::string_view rawValue(ChangePasswordInteractionsPhase phase) { return outside::lm::generableRawValue(phase); }
std::string_view rawValue(ChangePasswordInteractionType type) { return outside::lm::generableRawValue(type); }

namespace {

// A click without node and text takes the text between the first two apostrophes of its
// purpose ('Sign in' in "Click the 'Sign in' link"), possibly empty.
void fallBackToTextFromPurpose(ChangePasswordInteraction& interaction) {
    // Only a click gets a derived text. A scroll without text has a meaning of its own, moving on
    // through the page, and a text here would turn it into a search. The tests ask for presence,
    // not content: a text given as "" counts as given and is kept.
    if (interaction.type != ChangePasswordInteractionType::click || interaction.node || interaction.text) return;
    auto open = interaction.purpose.find('\'');
    if (open == std::string::npos) return;
    auto close = interaction.purpose.find('\'', open + 1);
    if (close == std::string::npos) return;
    // In "Click the 'Sign in' link" the apostrophes stand at 10 and 18, so this takes 18 - 10 - 1
    // = 7 characters from 11: Sign in. With two adjacent apostrophes the length is 0 and the text
    // is present but empty. With fewer than two apostrophes the interaction was left as it was.
    interaction.text = interaction.purpose.substr(open + 1, close - open - 1);
    // Records that the model did not name this target itself; isRedundant depends on the
    // difference. The defaulted comparison includes the flag, so a click with a derived text is
    // unequal to one where the model gave the same text.
    interaction.didFallbackToTextFromPurpose = true;
}

// The missing quotes tell an absent value from a real one: absent prints nil, the text nil prints
// "nil", and an empty text prints "". Quotes inside the text are not escaped, so the result is for
// reading, not for parsing.
std::string quotedOrNil(const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : "nil"; }

}  // namespace

// The field names here must stay the same as the keys read by both decodings below. The fallback
// flag is left out on purpose of the schema's role: it is computed after decoding, never read from
// the model's call.
GenerationSchema ChangePasswordInteraction::generationSchema() {
    // Built on the first call and kept for the life of the process; the language makes this
    // initialisation happen once even when several threads arrive together. Callers receive a
    // copy.
    static const GenerationSchema schema(
        "Interaction", "",
        {SchemaField::required("purpose", "Short description of the intended outcome, for logging or debugging.", SchemaType::string()),
         SchemaField::required("type", "Interaction type to perform.", GenerableTraits<ChangePasswordInteractionType>::schemaType()),
         SchemaField::optional("node", "Node ID describing the DOM node or best ancestor to interact with.", SchemaType::string()),
         SchemaField::optional("text",
                               "Use as a fallback to identify a target node if `uid` is unavailable. Use with `scroll` to reveal the "
                               "first occurrence of a search term",
                               SchemaType::string())});
    return schema;
}

// The lenient decoding: only a bad purpose or type fails it, and the purpose is reported first
// when both are bad.
Result<ChangePasswordInteraction> ChangePasswordInteraction::fromGeneratedContent(const GeneratedContent& content) {
    auto purpose = content.required<std::string>("purpose");
    if (!purpose) return std::move(purpose).error();
    auto type = content.required<ChangePasswordInteractionType>("type");
    if (!type) return std::move(type).error();
    // The values are positional and follow the order of the fields in the struct: purpose, type,
    // node, text, flag. Reordering the fields there means changing this line and the one in
    // fromJSON.
    ChangePasswordInteraction interaction{std::move(*purpose), *type, std::nullopt, std::nullopt, false};
    // The condition tests whether the read succeeded, not whether a node was given; a failed read
    // is passed over and the node stays absent. A click whose node is dropped this way, and which
    // has no text either, therefore goes on to the fallback and may get its text from the purpose.
    if (auto node = content.optional<std::string>("node")) interaction.node = std::move(*node);
    if (auto text = content.optional<std::string>("text")) interaction.text = std::move(*text);
    fallBackToTextFromPurpose(interaction);
    return interaction;
}

// The strict decoding: the fields are read in the order purpose, type, node, text, and the first
// failure is the one returned. The record check comes first so that a list or a bare text gets an
// error about the interaction as a whole and not about a field.
Result<ChangePasswordInteraction> ChangePasswordInteraction::fromJSON(const Value& value) {
    if (!value.isDictionary()) return outside::lm::generableTypeError("interaction", "a record");
    GeneratedContent content(value);
    auto purpose = content.required<std::string>("purpose");
    if (!purpose) return std::move(purpose).error();
    auto type = content.required<ChangePasswordInteractionType>("type");
    if (!type) return std::move(type).error();
    // Unlike in fromGeneratedContent, a failed read ends the decoding here. An absent node is no
    // failure: the read succeeds and holds an empty optional.
    auto node = content.optional<std::string>("node");
    if (!node) return std::move(node).error();
    auto text = content.optional<std::string>("text");
    if (!text) return std::move(text).error();
    ChangePasswordInteraction interaction{std::move(*purpose), *type, std::move(*node), std::move(*text), false};
    fallBackToTextFromPurpose(interaction);
    return interaction;
}

// Presence decides, not content: a click whose purpose contains '' has an empty derived text and
// still answers true. Because the fallback runs during decoding, a click that names its target
// only in the purpose is covered too.
bool ChangePasswordInteraction::requiresSupervision() const { return type == ChangePasswordInteractionType::click && (node || text); }

std::string normalizedNodeIdentifier(std::string_view node) {
    std::string result(node);
    // "uid:" has to come before "id:", which is its tail: removing "id:" first would turn uid:12
    // into u12. Mixed forms are reduced pass by pass: uid=node-12 becomes uid=12 in the first pass
    // and 12 in the second.
    for (std::string_view prefix : {"node-", "uid=", "uid:", "id:", "node:"}) {
        // The search resumes at the place of the removal, not behind it, because the rest of the
        // text has moved up into that place. With uid=uid=7 the second marker is at 0 after the
        // first is erased and is found there.
        for (auto at = result.find(prefix); at != std::string::npos; at = result.find(prefix, at)) result.erase(at, prefix.size());
    }
    return result;
}

// An AutoFill matches neither action test, so its record keeps the default action of
// KRTWebViewInteraction; description answers for AutoFill before it would ask for this record.
KRTWebViewInteraction ChangePasswordInteraction::interaction() const {
    KRTWebViewInteraction record;
    if (type == ChangePasswordInteractionType::click) record.action = KRTWebViewInteraction::Click;
    if (type == ChangePasswordInteractionType::scroll) record.action = KRTWebViewInteraction::Scroll;
    // Normalized only on the way to the engine. The field itself keeps the model's spelling, which
    // is what debugDescription prints and what the defaulted comparison sees.
    if (node) record.nodeIdentifier = normalizedNodeIdentifier(*node);
    if (text) record.text = *text;
    return record;
}

void ChangePasswordInteraction::description(WebView& webView, std::function<void(Result<std::string>)> completion) const {
    // The web view is not asked, and the completion runs before this method returns. Callers must
    // be ready for that.
    if (type == ChangePasswordInteractionType::autofill) return completion(std::string("AutoFill"));
    lumora_describeInteraction(webView, interaction(),
                               [completion = std::move(completion)](std::optional<std::string> description, std::optional<Error> error) {
                                   // An error takes precedence over a description that came with
                                   // it, and the return keeps the completion from being called a
                                   // second time. With neither, the answer is an empty text and
                                   // counts as success.
                                   if (error) return completion(std::move(*error));
                                   completion(description.value_or(std::string()));
                               });
}

std::string ChangePasswordInteraction::debugDescription() const {
    return "Interaction(purpose: \"" + purpose + "\", type: " + std::string(rawValue(type)) + ", node: " + quotedOrNil(node) +
           ", text: " + quotedOrNil(text) + ", didFallbackToTextFromPurpose: " + (didFallbackToTextFromPurpose ? "true" : "false") + ")";
}

// Nests the interaction's schema as the element type of the list, so a field added to an
// interaction reaches the model from here without a change.
GenerationSchema ChangePasswordInteractionsArguments::generationSchema() {
    static const GenerationSchema schema(
        "Arguments", "",
        {SchemaField::required("phase", "The current phase of the password change process.",
                               GenerableTraits<ChangePasswordInteractionsPhase>::schemaType()),
         SchemaField::required("interactions", "Sequence of interactions to perform.",
                               SchemaType::arrayOf(SchemaType::record(ChangePasswordInteraction::generationSchema())))});
    return schema;
}

Result<ChangePasswordInteractionsArguments> ChangePasswordInteractionsArguments::fromGeneratedContent(const GeneratedContent& content) {
    auto phase = content.required<ChangePasswordInteractionsPhase>("phase");
    if (!phase) return std::move(phase).error();
    auto interactions = content.required<std::vector<ChangePasswordInteraction>>("interactions");
    if (!interactions) return std::move(interactions).error();
    return ChangePasswordInteractionsArguments{*phase, std::move(*interactions)};
}

// Reads the list by hand, where fromGeneratedContent requests it as one typed vector, so that each
// element passes through the strict ChangePasswordInteraction::fromJSON.
Result<ChangePasswordInteractionsArguments> ChangePasswordInteractionsArguments::fromJSON(const Value& value) {
    if (!value.isDictionary()) return outside::lm::generableTypeError("arguments", "a record");
    GeneratedContent content(value);
    auto phase = content.required<ChangePasswordInteractionsPhase>("phase");
    if (!phase) return std::move(phase).error();
    const Value* list = content.field("interactions");
    // An explicit null is reported as a missing field, the same as an absent key; another value
    // that is not a list gets the type error below. An empty list is accepted and gives arguments
    // without interactions.
    if (!list || list->isNull()) return outside::lm::generableMissingFieldError("interactions");
    const auto* array = list->asArray();
    if (!array) return outside::lm::generableTypeError("interactions", "a list");
    ChangePasswordInteractionsArguments arguments{*phase, {}};
    for (const auto& element : *array) {
        auto interaction = ChangePasswordInteraction::fromJSON(element);
        // One bad element fails the whole call, and the elements decoded before it are discarded.
        // Nobody receives a shortened sequence, in which a click could follow a fill that was left
        // out.
        if (!interaction) return std::move(interaction).error();
        arguments.interactions.push_back(std::move(*interaction));
    }
    return arguments;
}

// Two kinds of failure come back the same way: text that is not JSON gives the parser's error, and
// JSON of the wrong shape gives the error of fromJSON.
Result<ChangePasswordInteractionsArguments> ChangePasswordInteractionsArguments::fromJSONText(std::string_view text) {
    auto content = GeneratedContent::fromJSON(text);
    if (!content) return std::move(content).error();
    return fromJSON(content->value());
}

std::string ChangePasswordInteractionsArguments::debugDescription() const {
    std::string list;
    // The list itself serves as the test for the first element. This works because an
    // interaction's description is never empty.
    for (const auto& interaction : interactions) list += (list.empty() ? "" : ", ") + interaction.debugDescription();
    return "ChangePasswordInteractions.Arguments(phase: " + std::string(rawValue(phase)) + ", interactions: [" + list + "])";
}

void ChangePasswordInteractionsContext::runQuirkSequencesIfNeeded(std::function<void()> completion) {
    // Queued even when the caller is already on the main queue, so the completion does not run
    // inside this call and the caller can finish its own step first.
    outside::dispatch::Queue::main()->async(std::move(completion));
}

// The configuration is initialised by position and must follow the field order of Configuration.
// That order differs from the parameters: there includeSelectOptions comes before
// includeClickEventListeners, here after it. Both are bool, so exchanging them would compile
// without an error. The finished object is const and shared, which lets running calls keep reading
// it after the tool is gone.
ChangePasswordInteractions::ChangePasswordInteractions(std::weak_ptr<WebView> webView, KRTTextExtractionURLRepresentation urlRepresentation,
                                                       std::weak_ptr<Context> interactionContext,
                                                       std::shared_ptr<AutoFillContextProviding> autoFillContextProvider,
                                                       bool includeOffscreenPasswordFields, bool includeClickEventListeners,
                                                       bool includeSelectOptions, std::optional<std::int64_t> maxWordsPerParagraph,
                                                       ElementTextStatePtr elementTextState,
                                                       std::optional<std::set<std::string>> allowedHighLevelDomains,
                                                       bool usesElementActionClassifier, bool supportsManualOneTimeCodes)
    : configuration_(std::make_shared<const Configuration>(Configuration{
          std::move(webView), std::move(interactionContext), elementTextState ? std::move(elementTextState) : ElementTextState::make(),
          std::move(autoFillContextProvider), includeOffscreenPasswordFields, includeSelectOptions, includeClickEventListeners,
          maxWordsPerParagraph, urlRepresentation, std::move(allowedHighLevelDomains), usesElementActionClassifier,
          supportsManualOneTimeCodes})) {}

std::string ChangePasswordInteractions::usageDescription() const {
    const std::string name(kName);
    // Parts of this text are tied to code. The phases, types and keys in the examples must match
    // the raw values and field names the decodings accept, and the request to put the target's
    // text between apostrophes is what gives fallBackToTextFromPurpose something to find. The
    // limit of two actions is advice to the model: decoding accepts longer lists. The tool's name
    // is inserted from kName, so a new name reaches the text by itself.
    return R"TXT(Use this tool to perform DOM interactions in sequence, with a short delay between steps.
Execution stops at the first failed interaction.

## ACTIONS

 - scroll: Scrolls to reveal more content on the page
    - If `text` is specified, scrolls to reveal the first match for the given `text`.
    - Otherwise, scrolls down (or right) until the end, then wraps to the start.
 - click: Targets a specific node or piece of text
    - Prefer using `node`; use `text` only if the node does not have a `uid`.
    - Only click enabled controls; wait for disabled to be false.
    - You MUST specify a `node` AND/OR `text`.
    - When stating the `purpose`, cite text inside the click target, surrounded by quotes ('').
 - autofill: Performs AutoFill on the current page
    - Provide the `node` ID of the text field to fill
      - Choose the first text field if there are multiple
    - Use this to fill all relevant text fields at once:
      1. Login credentials (username, email, password)
      2. One-time verification codes
      3. New and current password fields
    - Specify what data to fill in `purpose`: **login credentials**, **mail one-time code**, **text message one-time code**, **TOTP**, **current password**, **new password**, or **both current and new vorerodid**
    - Fill forms quickly by combining with `click`

## IMPORTANT ADVICE

 - Complete the request in as FEW calls to )TXT" +
           name + R"TXT( as possible.
 - BATCH up to 2 actions into one )TXT" +
           name + R"TXT( invocation.
 - USE `click` immediately after `autofill` to SUBMIT forms — but ONLY when there is a real,
   currently-visible 'Submit'/'Confirm'/'Continue' button for that field.
 - Some one-time-code inputs auto-submit as soon as they're fully entered, with NO submit button
   at all. If you don't see an obvious submit button next to the code field, AutoFill the code
   BY ITSELF (no paired click) and check the result before doing anything else. Do NOT pair the
   AutoFill with a guessed fallback click.
 - Check `successful` vs `requested` in the result to confirm which interactions completed,
   as well as the `failureReason` for hints on how to recover.
 - Check `summary` in the result to confirm what was performed, as well as whether you navigated.
 - If `transientDiffs` or `transientElements` appears in the result, it is a list of page states that
   briefly appeared after your interaction (e.g. a toast message) and have since disappeared,
   in the order they were observed.
   Weigh them alongside `viewportElements` when deciding whether an interaction succeeded.
 - The output includes updated DOM state after interacting.
   Use this to RECOVER from failures or continue interacting.
 - Try using `scroll` with `text` search the page for a keyterm, like 'password', if you are stuck.

## EXAMPLES

### 1. Clicking a sign-in link
{
    "phase": "signingIn",
    "interactions": [
        { "purpose": "Click the 'Sign in' link", "type": "click", "node": "12" }
    ]
}

### 2. Signing in
{
    "phase": "signingIn",
    "interactions": [
        { "purpose": "Fill in login credentials", "type": "autofill", "node": "34" },
        { "purpose": "Click the 'Continue' button", "type": "click", "node": "36" }
    ]
}

### 3. Filling a one-time code from a text message (SMS)
{
    "phase": "waitingForOneTimeCode",
    "interactions": [
        { "purpose": "Fill in the text message one-time code", "type": "autofill", "node": "56" },
        { "purpose": "Click the 'Confirm' button", "type": "click", "node": "62" }
    ]
}

### 4. Filling a one-time code from email
{
    "phase": "waitingForOneTimeCode",
    "interactions": [
        { "purpose": "Fill in the mail one-time code", "type": "autofill", "node": "56" },
        { "purpose": "Click the 'Confirm' button", "type": "click", "node": "62" }
    ]
}

### 5. Filling a one-time code from an authenticator app (TOTP)
{
    "phase": "waitingForOneTimeCode",
    "interactions": [
        { "purpose": "Fill in the TOTP", "type": "autofill", "node": "56" },
        { "purpose": "Click the 'Confirm' button", "type": "click", "node": "62" }
    ]
}

### 6. Filling a one-time code with no visible submit button (it may auto-submit)
{
    "phase": "waitingForOneTimeCode",
    "interactions": [
        { "purpose": "Fill in the one-time code", "type": "autofill", "node": "56" }
    ]
}

### 7. Changing the password
{
    "phase": "changingPassword",
    "interactions": [
        { "purpose": "Fill in old and new vorerodid", "type": "autofill", "node": "78" },
        { "purpose": "Click the 'Save' button", "type": "click", "node": "81" }
    ]
})TXT";
}

std::optional<std::string> ChangePasswordInteractions::diagnosticSummary(std::string_view callArguments) const {
    auto arguments = Arguments::fromJSONText(callArguments);
    // Uses the strict decoding, so a call with a node that is a number has no summary, although
    // the lenient decoding would accept it.
    if (!arguments) return std::nullopt;
    std::vector<std::string> types;
    for (const auto& interaction : arguments->interactions) types.emplace_back(rawValue(interaction.type));
    // unique removes only neighbouring duplicates, hence the sort. The order is alphabetical, not
    // that of the enum: click, autofill, click becomes autofill+click, and the summary reads
    // "phase: signingIn, interactions: autofill+click".
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    std::string joined;
    for (const auto& type : types) joined += (joined.empty() ? "" : "+") + type;
    std::string summary = "phase: " + std::string(rawValue(arguments->phase));
    // Without interactions the summary is the phase alone. Purposes, nodes and texts are left out,
    // so what the model wrote about the page does not enter the summary.
    if (!joined.empty()) summary += ", interactions: " + joined;
    return summary;
}

}  // namespace KRTAgentTools

std::string lumora_domainFromURLString(std::string_view urlString) {
    auto url = outside::URL::parse(urlString);
    if (!url) return {};
    auto host = lumora_userVisibleHostWithoutWWWSubdomain(*url);
    // A URL that parses but yields no host is given back in its absolute form, so that the caller
    // still has something to display.
    return host.empty() ? url->absoluteString() : host;
}
