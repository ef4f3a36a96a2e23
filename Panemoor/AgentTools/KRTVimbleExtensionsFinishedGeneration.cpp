/*
 * Ends a generation run: it decodes the model's closing report and tells the owner, through the
 * completion handler, whether an extension was made or declined. fromGeneratedContent lets an
 * error code through only with a decline and demands one there, so invoke can branch on success
 * alone. A decline is handed over at once; a success first passes the optional pre-completion
 * check and then SanitizeRun, which sanitizes the three texts in turn. Where the handler is
 * called, it is called before the tool's own completion. The run holds its state by shared
 * pointers, so it can outlast both the call and the tool object.
 */
#include "Panemoor/AgentTools/KRTVimbleExtensionsFinishedGeneration.h"

#include <array>
#include <memory>

#include "Outside/Base/Bundle.h"
#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsSanitizer.h"

using outside::Result;
using outside::Value;
using outside::lm::GeneratedContent;
using outside::lm::GenerationSchema;
using outside::lm::SchemaField;
using outside::lm::SchemaType;
using outside::lm::ToolCompletion;
using outside::log::Priv;
using outside::log::Pub;

namespace KRTVimbleExtensionsTools {

namespace {

using Code = GenerationError::Code;

constexpr std::string_view kInvalidErrorCodeDomain = "KRTVimbleExtensionsTools.FinishedGeneration.Arguments.InvalidErrorCode";

// Both offeredCodes and the refusal in fromGeneratedContent rest on this test, so a code added
// here leaves the suggested list and is refused in one step. The schema's choice does not use it.
bool isExcluded(Code code) { return code == Code::validationFailed || code == Code::networkError || code == Code::rateLimited; }

const std::string& offeredCodesText() {
    static const std::string text = [] {
        std::string joined;
        for (Code code : FinishedGenerationArguments::offeredCodes())
            joined += (joined.empty() ? "" : ", ") + std::string(GenerationError::rawValue(code));
        return joined;
    }();
    return text;
}

// The breaches of the code rules share this domain and code 1; only the description tells them
// apart.
outside::Error invalidErrorCode(std::string description) {
    return outside::Error::withDescription(std::string(kInvalidErrorCodeDomain), 1, std::move(description));
}

// An optional text: absent, null or of another type give the empty text.
std::string textOrEmpty(const GeneratedContent& content, std::string_view name) {
    // No error comes from here: a wrong type passes as empty text, unlike name and reason, whose
    // read errors are returned to the caller.
    const Value* value = content.field(name);
    return value && value->isString() ? *value->asString() : std::string();
}

std::string fallbackText(std::string_view english) {
    auto bundle = outside::Bundle::named("Panemoor");
    return bundle ? bundle->localizedString(english, english) : std::string(english);
}

}  // namespace

const std::vector<Code>& FinishedGenerationArguments::offeredCodes() {
    // Built once, in the order of allCases; a newly added case is offered unless isExcluded names
    // it.
    static const std::vector<Code> codes = [] {
        std::vector<Code> offered;
        for (Code code : GenerationError::allCases())
            if (!isExcluded(code)) offered.push_back(code);
        return offered;
    }();
    return codes;
}

GenerationSchema FinishedGenerationArguments::schema() {
    static const GenerationSchema schema = [] {
        std::vector<std::string> codes;
        // All cases are listed, the excluded ones too, so such a code can fit the choice and is
        // then caught in the decoder.
        for (Code code : GenerationError::allCases()) codes.emplace_back(GenerationError::rawValue(code));
        // The three texts are required by the schema yet read leniently: the decoder turns a
        // missing name, message or usageDescription into empty text, so a decline that omits them
        // still decodes.
        const std::string onlyOnSuccess = " Required when success is true. Ignored when success is false.";
        return GenerationSchema(
            "FinishedGenerationArguments", "",
            {SchemaField::required("reason", "Internal reasoning for why generation is complete or being declined.", SchemaType::string()),
             SchemaField::required("success",
                                   "Whether the creation was successful. Set to true only if the extension was actually created or "
                                   "refined successfully.",
                                   SchemaType::boolean()),
             SchemaField::required("name", "A concise, descriptive name for the extension." + onlyOnSuccess, SchemaType::string()),
             SchemaField::required("message", "A brief, user-friendly description of what the extension does and how to use it." + onlyOnSuccess,
                                   SchemaType::string()),
             SchemaField::required("usageDescription",
                                   "A one sentence, user-friendly description of how the user will interact with the extension via "
                                   "Lumora's user-interface." +
                                       onlyOnSuccess,
                                   SchemaType::string()),
             SchemaField::optional("errorCode", "The error case when success is false. Omit if success is true.",
                                   SchemaType::choice(std::move(codes)))});
    }();
    return schema;
}

Result<FinishedGenerationArguments> FinishedGenerationArguments::fromGeneratedContent(const GeneratedContent& content) {
    FinishedGenerationArguments arguments;
    auto reason = content.required<std::string>("reason");
    if (!reason) return std::move(reason).error();
    arguments.reason = std::move(*reason);
    auto success = content.required<bool>("success");
    if (!success) return std::move(success).error();
    arguments.success = *success;
    auto name = content.optional<std::string>("name");
    if (!name) return std::move(name).error();
    arguments.name = name->value_or("");
    arguments.message = textOrEmpty(content, "message");
    arguments.usageDescription = textOrEmpty(content, "usageDescription");
    // An errorCode that is not text is treated as omitted. With success true it is then ignored;
    // with success false the check for a missing code refuses the arguments.
    if (const Value* code = content.field("errorCode"); code && code->isString())
        arguments.errorCode = GenerationError::codeFromRawValue(*code->asString());

    // This test comes before the pairing tests, so an excluded code is named in the refusal
    // whatever success says, along with the codes that may be used in its place.
    if (arguments.errorCode && isExcluded(*arguments.errorCode)) {
        std::string raw(GenerationError::rawValue(*arguments.errorCode));
        Velloway::intelligenceLog().error("Invalid generation error code '{}' used in finished generation", {Pub(raw)});
        return invalidErrorCode("'" + raw + "' is not a valid generation error code. Use one of: " + offeredCodesText() + ".");
    }
    if (!arguments.success && !arguments.errorCode)
        return invalidErrorCode("'errorCode' is required when success is false. Use one of: " + offeredCodesText() + ".");
    if (arguments.success && arguments.errorCode) return invalidErrorCode("'errorCode' must be omitted when success is true.");
    // At this point errorCode is set exactly when success is false, the pairing invoke relies on.
    return arguments;
}

// The settings go into one shared const object, so a SanitizeRun still under way can hold them
// after the tool itself is gone, and no run can change them for another.
FinishedGeneration::FinishedGeneration(std::string usageDescription, CompletionHandler completionHandler, outside::UUID userRequestIdentifier,
                                       PreCompletionCheck preCompletionCheck, KRTAgentControllerModel model)
    : parts_(std::make_shared<const Parts>(Parts{std::move(usageDescription), std::move(completionHandler), userRequestIdentifier,
                                                 std::move(preCompletionCheck), std::move(model)})) {}

namespace {

// Sanitizes the three texts one after another; stops at the first refusal.
struct SanitizeRun : std::enable_shared_from_this<SanitizeRun> {
    std::shared_ptr<const FinishedGeneration::Parts> parts;
    // The order is name, message, usageDescription, and FinishedExtension is filled in that order,
    // so the two must change together. Entries before next are sanitized, the rest are still raw.
    std::array<std::string, 3> texts;
    // Index of the text being sanitized and also the number finished: 0 to 2 while at work, 3 when
    // all are done.
    std::size_t next = 0;
    ToolCompletion completion;

    // Takes one text per call and goes on from the sanitizer's callback. A run that meets no
    // refusal has four steps: three each start a sanitizing, and the fourth, with next at 3,
    // reports. A callback that runs at once nests the steps no deeper than that.
    void step() {
        if (next == texts.size()) {
            // The texts are moved out here, so this branch can serve only once per run.
            parts->completionHandler(FinishedExtension{std::move(texts[0]), std::move(texts[1]), std::move(texts[2])});
            completion(KRTToolOutputConvertible::toToolOutput(true));
            return;
        }
        // The callback keeps the run alive through self after invoke has returned and dropped its
        // own pointer. shared_from_this needs the run to be owned by a shared_ptr already, which
        // make_shared in invoke provides.
        auto self = shared_from_this();
        KRTVimbleExtensionsSanitizer::sanitizeOutput(texts[next], parts->userRequestIdentifier, parts->model, [self](Result<std::string> sanitized) {
            if (!sanitized) {
                Velloway::intelligenceLog().error("Output sanitization failed for completion message: {}",
                                                  {Priv(sanitized.error().localizedDescription())});
                // One refusal gives up all three texts, also those already sanitized, and ends the
                // chain. The extension still counts as created, with an empty name and two fixed
                // texts, and the tool answers with a text in place of true.
                self->parts->completionHandler(
                    FinishedExtension{"", fallbackText("Extension created successfully."), fallbackText("Previewing Extension")});
                self->completion(KRTToolOutputConvertible::toToolOutput("Generation finished with sanitized message."));
                return;
            }
            self->texts[self->next++] = std::move(*sanitized);
            self->step();
        });
    }
};

}  // namespace

void FinishedGeneration::invoke(Arguments arguments, ToolCompletion completion) {
    KRTAgentTools::logToolInvoked(kName, {{"success", Priv(arguments.success)}, {"reason", Priv(arguments.reason)}});
    if (!arguments.success) {
        // Decoding guarantees a code when declining.
        GenerationError error{arguments.errorCode.value_or(Code::unknown), arguments.reason};
        // The code is logged before the error is moved into the handler. On a decline, reason is
        // more than a log text: it travels to the handler inside the error, while name, message
        // and usageDescription are dropped.
        Velloway::intelligenceLog().info("Generation declined with error code: {}", {Pub(std::string(GenerationError::rawValue(error.code)))});
        parts_->completionHandler(std::move(error));
        return completion(KRTToolOutputConvertible::toToolOutput(false));
    }
    // A refusal answers the tool call without calling the completion handler, so the generation is
    // not reported as finished. The check is asked only on success, before any sanitizing starts.
    if (parts_->preCompletionCheck)
        if (auto refusal = parts_->preCompletionCheck()) return answer(completion, std::move(*refusal));
    auto run = std::make_shared<SanitizeRun>();
    run->parts = parts_;
    run->texts = {std::move(arguments.name), std::move(arguments.message), std::move(arguments.usageDescription)};
    run->completion = std::move(completion);
    run->step();
}

// The error codes in this text are written by hand and leave out the three that isExcluded names,
// so a change to the cases or to that test has to be repeated here. That message is ignored on a
// decline matches invoke, which then passes on only the code and the reason. The returned view
// points at a string literal and stays valid for the whole program.
std::string_view FinishedGeneration::generatingAgentUsageDescription() {
    return "Call this tool at the end to signal completion with a brief description of what was done.\n"
    "\n"
    "SUCCESS GUIDELINES:\n"
    " - The `success` parameter must match what actually happened\n"
    " - Set `success: true` only if you created/refined the extension (wrote files, validation passed)\n"
    " - Set `success: false` if declining due to technical issues during development\n"
    "\n"
    "NAME GUIDELINES (applies only when `success: true`):\n"
    " - Provide a concise, descriptive name for the extension\n"
    " - Write the name in the user's locale's language, the same way you write the message and usage description\n"
    " - Preserve brand or product names that are conventionally left untranslated\n"
    "\n"
    "MESSAGE GUIDELINES (applies only when `success: true`):\n"
    " - Explain what the extension does and how the user can interact with it\n"
    " - NEVER set `success: true` while writing a message claiming failure\n"
    " - Example: \"Applies a clean, consistent dark theme to sites that don't support dark mode. Runs automatically on every page you visit.\"\n"
    "\n"
    "MESSAGE FORMATTING RULES (applies only when `success: true`):\n"
    " - Use natural, end-user language\n"
    " - Use prose for single, simple responses\n"
    " - Use bullets when listing multiple items or details in sequence\n"
    " - NEVER use Markdown formatting. ALWAYS use plain text, \" • \" for bullets, curly quotes, and apostrophes\n"
    " - Refer to yourself as \"Lumora\", not \"I\" or \"me\"\n"
    " - ALWAYS format keyboard shortcuts as Zantic does in menus: use symbols (⌘, ⌥, ⌃, ⇧, ←, →, ↑, ↓), never spell them out\n"
    " - DO NOT ask followup questions\n"
    "\n"
    "USAGE DESCRIPTION GUIDELINES (applies only when `success: true`):\n"
    "- Explain how the user is meant to interact with the extension, using specific wording about Lumora's user interface\n"
    "- If necessary, mention website permissions and the extension only being able to access allowed websites\n"
    "- Make this very concise, a single sentence without bullet points\n"
    "- Example: \"Visit any website you allow and dark mode will apply automatically.\"\n"
    "- Example: \"Tapping the extension's item will toggle dark mode.\"\n"
    "\n"
    "USAGE DESCRIPTION FORMATTING RULES (applies only when `success: true`):\n"
    "- Use natural, end-user language\n"
    "- Use prose for single, simple responses\n"
    "- End the sentence with a period\n"
    "- NEVER use Markdown formatting. ALWAYS use plain text, curly quotes, and apostrophes\n"
    "- Refer to yourself as \"Lumora\", not \"I\" or \"me\"\n"
    "- ALWAYS format keyboard shortcuts as Zantic does in menus: use symbols (⌘, ⌥, ⌃, ⇧, ←, →, ↑, ↓), never spell them out\n"
    "- DO NOT ask followup questions\n"
    "- DO NOT use bullets, this should be a single sentence\n"
    "\n"
    "ERROR CODE GUIDELINES (applies only when `success: false`):\n"
    " - Set `errorCode` to the appropriate error case:\n"
    "   - `implementationFailed` — technical failure (architectural issues, implementation blockers)\n"
    "   - `requiresRemoteResources` — requires fetching data from external services, APIs, or remote sources\n"
    "   - `requiresContentFilterList` — ad/tracker/analytics blocking requiring a curated filter list\n"
    "   - `requiresUnsupportedExtensionAPI` — requires a browser API not supported in Lumora (e.g. browser.history, browser.bookmarks, browser.downloads)\n"
    "   - `requiresSystemAccess` — requires OS-level or system features unavailable to extensions (hardware APIs, other apps)\n"
    "   - `requiresServerSideProcessing` — requires AI inference, machine learning, or server-side language processing\n"
    "   - `requiresComplexAutomation` — requires multi-step automation, CAPTCHA solving, paywall bypass, or agentic replay\n"
    "   - `requiresLocalFileAccess` — requires access to local files, the filesystem, or file:// URLs\n"
    "   - `requiresUnavailableCapabilities` — generic fallback; prefer a specific code above when possible\n"
    "   - `unsafeRequest` — request is unsafe or violates content policies\n"
    "   - `requestTooVague` — no clear action or target could be determined\n"
    "   - `unknown` — any other reason\n"
    " - The `message` field is ignored when `success: false`";
}

}  // namespace KRTVimbleExtensionsTools
