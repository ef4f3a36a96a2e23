/*
 * Exercises the tool that ends a generation, first its argument decoding alone, then whole calls
 * against a recording sanitizer. A call decodes its arguments, then either reports a decline or
 * asks the optional check and sanitizes the name, message and usage description in that order.
 * What comes out goes two ways: an outcome to the completion callback and a text answer to the
 * caller. The fixture collects sanitized texts and outcomes in shared vectors that keep growing
 * over several runs in one test, so the expected sizes depend on the order of the runs.
 */
#include <gtest/gtest.h>

#include "Outside/LanguageModel/LanguageModelError.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsFinishedGeneration.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsSanitizer.h"

namespace {

using KRTVimbleExtensionsTools::FinishedExtension;
using KRTVimbleExtensionsTools::FinishedGeneration;
using KRTVimbleExtensionsTools::FinishedGenerationArguments;
using KRTVimbleExtensionsTools::GenerationError;
using outside::Result;
using outside::Value;
using Code = GenerationError::Code;

// The codes as the error messages list them, compared word for word, so adding, removing or
// reordering a code breaks three expectations below. validationFailed and networkError are
// recognised by the decoder but are not offered here.
const char* kOffered =
    "unsafeRequest, implementationFailed, requestTooVague, requiresUnavailableCapabilities, requiresRemoteResources, "
    "requiresContentFilterList, requiresUnsupportedExtensionAPI, requiresSystemAccess, requiresServerSideProcessing, "
    "requiresComplexAutomation, requiresLocalFileAccess, availableOnWareyard, timedOut, unknown";

outside::lm::GeneratedContent content(Value::Dictionary fields) { return outside::lm::GeneratedContent(Value(std::move(fields))); }

// Success is turned into the text "decoded", so a check for inequality with it asks only that
// decoding failed, without fixing the wording.
std::string decodingFailure(Value::Dictionary fields) {
    auto decoded = FinishedGenerationArguments::fromGeneratedContent(content(std::move(fields)));
    return decoded ? "decoded" : decoded.error().localizedDescription();
}

TEST(FinishedGenerationArgumentsTest, RefusesCombinationsThatMakeNoSense) {
    EXPECT_EQ(decodingFailure({{"reason", Value("r")}, {"success", Value(false)}, {"errorCode", Value("validationFailed")}}),
              std::string("'validationFailed' is not a valid generation error code. Use one of: ") + kOffered + ".");
    // The excluded-code test comes before the success test.
    EXPECT_EQ(decodingFailure({{"reason", Value("r")}, {"success", Value(true)}, {"errorCode", Value("networkError")}}),
              std::string("'networkError' is not a valid generation error code. Use one of: ") + kOffered + ".");
    // A code that names no case counts as none.
    EXPECT_EQ(decodingFailure({{"reason", Value("r")}, {"success", Value(false)}, {"errorCode", Value("bogus")}}),
              std::string("'errorCode' is required when success is false. Use one of: ") + kOffered + ".");
    // "unknown" is one of the offered codes, so it gets past the excluded-code test and fails on
    // the success test instead.
    EXPECT_EQ(decodingFailure({{"reason", Value("r")}, {"success", Value(true)}, {"errorCode", Value("unknown")}}),
              "'errorCode' must be omitted when success is true.");
    EXPECT_NE(decodingFailure({{"success", Value(true)}}), "decoded");
    EXPECT_NE(decodingFailure({{"reason", Value("r")}, {"success", Value("yes")}}), "decoded");
    EXPECT_NE(decodingFailure({{"reason", Value("r")}, {"success", Value(true)}, {"name", Value(std::int64_t{3})}}), "decoded")
        << "a name of another type fails, unlike message and usageDescription";

    // A message of the wrong type does not fail the decoding but becomes an empty text, exactly
    // like the name and usage description that were left out. Only the error code is kept as an
    // optional.
    auto lenient = FinishedGenerationArguments::fromGeneratedContent(
        content({{"reason", Value("r")}, {"success", Value(true)}, {"message", Value(std::int64_t{3})}}));
    ASSERT_TRUE(lenient);
    EXPECT_EQ(*lenient, (FinishedGenerationArguments{"r", true, "", "", "", std::nullopt}));
}

class FinishedGenerationTest : public ::testing::Test {
protected:
    // The output sanitizer of the model the tool is given: it records what it scrubs, refuses
    // `refuse` and marks the rest.
    struct RecordingSanitizer : outside::lm::Sanitizer {
        // A plain pointer is enough because the sanitizer is held by a tool that is local to the
        // test body, and the fixture outlives it.
        FinishedGenerationTest* test;
        explicit RecordingSanitizer(FinishedGenerationTest* t) : test(t) {}
        // Answers before returning, and exactly once: the early return keeps a refused text from
        // also being reported as clean. run relies on this, as it waits for nothing.
        void scrub(std::string text, outside::lm::SanitizerMetadata metadata, std::function<void(Result<std::string>)> done) override {
            EXPECT_EQ(metadata.useCaseIdentifier, KRTVimbleExtensionsUseCaseIdentifier);
            EXPECT_EQ(metadata.requestIdentifier, test->requestIdentifier.uuidString());
            // Recorded before the refusal test, so a refused text shows up in the list too.
            test->sanitized.push_back(text);
            if (text == test->refuse) return done(outside::lm::makeError(outside::lm::LanguageModelErrorCode::DenyListRejected, "refused"));
            // The prefix proves that an outcome carries the sanitizer's result and not the
            // original argument.
            done("clean " + text);
        }
    };
    // Builds a tool whose outcomes land in the fixture. Without a check nothing can veto the
    // finish. The sanitizer is set on the model before the model is moved into the tool.
    FinishedGeneration tool(FinishedGeneration::PreCompletionCheck check = nullptr) {
        auto model = KRTAgentControllerModel::custom("recording", nullptr);
        model.setOutputSanitizer(std::make_shared<RecordingSanitizer>(this));
        return FinishedGeneration(
            "Finish.", [this](FinishedGeneration::Outcome outcome) { outcomes.push_back(std::move(outcome)); }, requestIdentifier,
            std::move(check), std::move(model));
    }
    // Expects the answer by the time call returns, as no scheduler is run here. Errors get the
    // prefix "thrown: ", which tells them apart from the tool's ordinary answers, some of which
    // begin with "Error: ".
    std::string run(FinishedGeneration& finished, Value::Dictionary fields) {
        std::optional<std::string> text;
        finished.call(content(std::move(fields)), [&](Result<outside::lm::ToolOutput> output) {
            text = output ? *output->textContent() : "thrown: " + output.error().localizedDescription();
        });
        EXPECT_TRUE(text);
        return text.value_or("");
    }

    outside::UUID requestIdentifier = outside::UUID::random();
    // The default must equal no text a test sends. An empty string would not do, because absent
    // texts are sanitized as empty ones and would all be refused.
    std::string refuse = "<none>";
    std::vector<std::string> sanitized;
    std::vector<FinishedGeneration::Outcome> outcomes;
};

TEST_F(FinishedGenerationTest, SucceedsWithSanitizedTexts) {
    auto finished = tool();
    EXPECT_EQ(finished.name(), "finished_generation_tool");
    EXPECT_EQ(run(finished, {{"reason", Value("done")}, {"success", Value(true)}, {"name", Value("Dark")}, {"message", Value("Makes it dark.")},
                             {"usageDescription", Value("Click it.")}}),
              "true");
    // The order is part of the expectation: name, message, usage description.
    EXPECT_EQ(sanitized, (std::vector<std::string>{"Dark", "Makes it dark.", "Click it."}));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(std::get<FinishedExtension>(outcomes[0]), (FinishedExtension{"clean Dark", "clean Makes it dark.", "clean Click it."}));

    // Absent texts are sanitized as empty texts.
    sanitized.clear();
    EXPECT_EQ(run(finished, {{"reason", Value("done")}, {"success", Value(true)}}), "true");
    EXPECT_EQ(sanitized, (std::vector<std::string>{"", "", ""}));
}

// One refusal discards all three texts. The name "N" had already come back as "clean N", yet the
// outcome has an empty name and fixed wording for the other two. The generation still counts as
// finished: the outcome is an extension, not an error.
TEST_F(FinishedGenerationTest, RefusedTextCompletesWithFallbacks) {
    auto finished = tool();
    refuse = "bad message";
    EXPECT_EQ(run(finished, {{"reason", Value("done")}, {"success", Value(true)}, {"name", Value("N")}, {"message", Value("bad message")},
                             {"usageDescription", Value("U")}}),
              "Generation finished with sanitized message.");
    EXPECT_EQ(sanitized, (std::vector<std::string>{"N", "bad message"})) << "the usage description is not attempted";
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(std::get<FinishedExtension>(outcomes[0]), (FinishedExtension{"", "Extension created successfully.", "Previewing Extension"}));
}

TEST_F(FinishedGenerationTest, DeclinesAndVetoes) {
    // The text returned by the check is the veto, and it reaches the caller unchanged as the
    // tool's answer.
    auto finished = tool([] { return std::optional<std::string>("Error: Files were modified since the last validation passed."); });
    // Declining never asks the check.
    EXPECT_EQ(run(finished, {{"reason", Value("too vague")}, {"success", Value(false)}, {"errorCode", Value("requestTooVague")}}), "false");
    ASSERT_EQ(outcomes.size(), 1u);
    // For a decline, the given reason becomes the text of the error.
    EXPECT_EQ(std::get<GenerationError>(outcomes[0]), (GenerationError{Code::requestTooVague, "too vague"}));

    EXPECT_EQ(run(finished, {{"reason", Value("done")}, {"success", Value(true)}}), "Error: Files were modified since the last validation passed.");
    // The count is still one, from the decline above.
    EXPECT_EQ(outcomes.size(), 1u) << "a vetoed finish does not complete";
    // Neither run got as far as the sanitizer: a decline does not use it, and the check is asked
    // before any text is sent to it.
    EXPECT_TRUE(sanitized.empty());

    // A decoding failure inside a call comes back as an error result and produces no outcome.
    // rfind with position 0 tests whether the text starts with the given words.
    EXPECT_EQ(run(finished, {{"reason", Value("x")}, {"success", Value(false)}}).rfind("thrown: 'errorCode' is required", 0), 0u);
    EXPECT_EQ(outcomes.size(), 1u);
}

}  // namespace
