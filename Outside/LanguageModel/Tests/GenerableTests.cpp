/*
 * Checks how C++ records describe themselves to a model as a JSON schema and how they are read
 * back from the JSON it generates. The sample types nest, a plan holding steps and a step holding
 * a phase, so field paths, lists, enum choices and optional fields are all exercised. A record
 * offers its schema and its own reader; makeGenerable checks a value against the schema before the
 * reader builds the record, while calling the reader directly skips that check. The two must
 * therefore name the same fields.
 */
#include <gtest/gtest.h>

#include "Outside/LanguageModel/ChatCompletionsBackend.h"
#include "Outside/LanguageModel/Generable.h"
#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/LanguageModel/LanguageModelSession.h"
#include "Outside/LanguageModel/LanguageModelSettings.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/LanguageModel/TranscriptRecorder.h"

using namespace outside;
using namespace outside::lm;

namespace {

enum class Phase { Start, Fill, Submit };

}  // namespace

template <>
struct outside::lm::GenerableCases<Phase> {
    // The order here is the order in which the schema offers the choices, and the strings are
    // matched exactly when a value is read.
    static constexpr std::array cases = {std::pair{Phase::Start, std::string_view("start")},
                                         std::pair{Phase::Fill, std::string_view("fill")},
                                         std::pair{Phase::Submit, std::string_view("submit")}};
};

namespace {

// The reader stops at the first field that fails and passes on that field's error, so a caller
// gets either a complete step or one error, never a half-filled record.
struct Step {
    std::string purpose;
    Phase phase = Phase::Start;
    // Empty when the field was left out, which differs from a list that is there but has no
    // entries.
    std::optional<std::vector<std::string>> notes;

    // The fields appear in the schema in the order listed here, so reordering them changes the
    // generated text.
    static GenerationSchema generationSchema() {
        return GenerationSchema("Step", "One step", {
            SchemaField::required("purpose", "What the step is for", GenerableTraits<std::string>::schemaType()),
            SchemaField::required("phase", "When it runs", GenerableTraits<Phase>::schemaType()),
            SchemaField::optional("notes", "Remarks", GenerableTraits<std::vector<std::string>>::schemaType()),
        });
    }
    static Result<Step> fromGeneratedContent(const GeneratedContent& content) {
        Step step;
        auto purpose = content.required<std::string>("purpose");
        if (!purpose) return std::move(purpose).error();
        step.purpose = *purpose;
        auto phase = content.required<Phase>("phase");
        if (!phase) return std::move(phase).error();
        step.phase = *phase;
        auto notes = content.optional<std::vector<std::string>>("notes");
        // This tests for an error, not for absence: a missing field is a success holding nullopt,
        // and only a value of the wrong type ends up here.
        if (!notes) return std::move(notes).error();
        step.notes = *notes;
        return step;
    }
};

// Steps are read through Step's own schema and reader, so an error inside one reaches the plan
// with its position, as in steps[0].phase.
struct Plan {
    std::vector<Step> steps;
    bool done = false;
    static GenerationSchema generationSchema() {
        return GenerationSchema("Plan", "", {
            SchemaField::required("steps", "The steps in order", GenerableTraits<std::vector<Step>>::schemaType()),
            SchemaField::required("done", "", GenerableTraits<bool>::schemaType()),
        });
    }
    static Result<Plan> fromGeneratedContent(const GeneratedContent& content) {
        Plan plan;
        auto steps = content.required<std::vector<Step>>("steps");
        if (!steps) return std::move(steps).error();
        plan.steps = std::move(*steps);
        auto done = content.required<bool>("done");
        if (!done) return std::move(done).error();
        plan.done = *done;
        return plan;
    }
};

// On bad JSON the failure is recorded and empty content returned, so the calling test carries on
// without reading a value that is not there.
GeneratedContent parsed(std::string_view json) {
    auto content = GeneratedContent::fromJSON(json);
    EXPECT_TRUE(content) << content.error().debugDescription();
    return content ? *content : GeneratedContent();
}

}  // namespace

// Compared as one exact string, because the order of the fields matters as well as their content.
// notes has its place among the properties but is missing from "required", which is all that marks
// it as optional.
TEST(GenerableTest, SchemaKeepsFieldOrderAndOffersChoicesInCaseOrder) {
    EXPECT_EQ(Step::generationSchema().jsonSchema(),
              R"({"type":"object","description":"One step","properties":{"purpose":{"type":"string","description":"What the step is for"},)"
              R"("phase":{"type":"string","enum":["start","fill","submit"],"description":"When it runs"},)"
              R"("notes":{"type":"array","items":{"type":"string"},"description":"Remarks"}},)"
              R"("required":["purpose","phase"],"additionalProperties":false})");
    EXPECT_EQ(generableRawValue(Phase::Submit), "submit");
}

TEST(GenerableTest, BuildsNestedRecordsFromGeneratedValues) {
    auto plan = makeGenerable<Plan>(parsed(R"({"steps":[{"purpose":"log in","phase":"fill","notes":["a"]},{"purpose":"go","phase":"submit"}],"done":true})"));
    ASSERT_TRUE(plan) << plan.error().debugDescription();
    ASSERT_EQ(plan->steps.size(), 2u);
    EXPECT_EQ(plan->steps[0].phase, Phase::Fill);
    EXPECT_EQ(plan->steps[0].notes, std::vector<std::string>{"a"});
    EXPECT_EQ(plan->steps[1].phase, Phase::Submit);
    // The second step has no "notes" in the JSON, and that must read as nothing, not as an error.
    EXPECT_FALSE(plan->steps[1].notes);
    EXPECT_TRUE(plan->done);
}

TEST(GenerableTest, ValuesThatDoNotFitAreErrorsNamingTheField) {
    struct Case {
        const char* json;
        const char* words;
    };
    // Every row has a single mistake: an unlisted choice, a missing field, a wrong type, an
    // unknown field, a record in place of a list, and a list in place of the record. Positions in
    // a path count from 0.
    const Case cases[] = {
        {R"({"steps":[{"purpose":"x","phase":"later"}],"done":true})", "steps[0].phase"},
        {R"({"steps":[{"phase":"fill"}],"done":true})", "steps[0].purpose"},
        {R"({"steps":[],"done":"yes"})", "\"done\""},
        {R"({"steps":[],"done":true,"extra":1})", "\"extra\" is not a field"},
        {R"({"steps":{},"done":true})", "\"steps\" should be a list"},
        {R"([1,2])", "should be a record"},
    };
    for (const auto& c : cases) {
        auto plan = makeGenerable<Plan>(parsed(c.json));
        ASSERT_FALSE(plan) << c.json;
        EXPECT_TRUE(isLanguageModelError(plan.error(), LanguageModelErrorCode::InvalidGeneratedContent));
        EXPECT_NE(plan.error().localizedDescription().find(c.words), std::string::npos)
            << c.json << " -> " << plan.error().localizedDescription();
    }
    // Without the schema check the record's own reader refuses a case that is not listed.
    auto step = Step::fromGeneratedContent(parsed(R"({"purpose":"x","phase":"Fill"})"));
    // Choices are case-sensitive: "Fill" is not "fill".
    ASSERT_FALSE(step);
    EXPECT_NE(step.error().localizedDescription().find("not one of its choices"), std::string::npos);
}

TEST(GenerableTest, OptionalFieldsReadAsNothingWhenAbsentOrNull) {
    auto content = parsed(R"({"a":null,"n":7})");
    EXPECT_EQ(content.optional<std::string>("a").value(), std::nullopt);
    EXPECT_EQ(content.optional<std::string>("b").value(), std::nullopt);
    EXPECT_EQ(content.optional<std::int64_t>("n").value(), 7);
    // Only absence and null read as nothing. The number 7 asked for as a string is an error, and a
    // required field does not accept null either.
    EXPECT_FALSE(content.optional<std::string>("n"));
    EXPECT_FALSE(content.required<std::string>("a"));
}

TEST(GenerableTest, RefusesOversizedOrMalformedJSON) {
    // The first text breaks off but is within its limit of 100 bytes. The second is a valid empty
    // object made 202 bytes long by spaces, so only its size counts against it. The third is
    // balanced and nested 100 deep, and is refused with no limit passed.
    EXPECT_FALSE(GeneratedContent::fromJSON("{\"a\":", 100));
    EXPECT_FALSE(GeneratedContent::fromJSON(std::string(200, ' ') + "{}", 100));
    EXPECT_FALSE(GeneratedContent::fromJSON(std::string(100, '[') + std::string(100, ']')));
}
