/*
 * Describes Point to the model and reads it back from what the model generates. The keys "x" and
 * "y" must stay the same in both functions, because the schema asks for exactly the fields that
 * the parser requires.
 */
#include "Outside/Velloway/AgentTools/KRTAgentTypes.h"

#include "Outside/LanguageModel/Generable.h"

namespace KRTAgentTypes {

outside::lm::GenerationSchema Point::generationSchema() {
    using outside::lm::SchemaField;
    using outside::lm::SchemaType;
    static const outside::lm::GenerationSchema schema(
        "Point", "A point in the page's viewport, in CSS pixels.",
        {SchemaField::required("x", "Horizontal position from the viewport's left edge.", SchemaType::number()),
         SchemaField::required("y", "Vertical position from the viewport's top edge.", SchemaType::number())});
    return schema;
}

outside::Result<Point> Point::fromGeneratedContent(const outside::lm::GeneratedContent& content) {
    // A missing or unusable x returns its error before y is looked at.
    auto x = content.required<double>("x");
    if (!x) return std::move(x).error();
    auto y = content.required<double>("y");
    if (!y) return std::move(y).error();
    return Point{*x, *y};
}

}  // namespace KRTAgentTypes
