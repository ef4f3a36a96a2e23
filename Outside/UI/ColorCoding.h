// A colour in a keyed archive: the object the archiver writes for a colour and the unarchiver
// rebuilds, registered under the class name "Color". A custom colour keeps its space and its
// components; a system colour keeps its kind, and goes on following the appearance once read.
//
//   auto bytes = KeyedArchiver::archivedData(CodedColor(color));
//   auto back = KeyedUnarchiver::unarchivedObjectOfClasses<CodedColor>(*bytes, {std::string(CodedColor::kArchiveClassName)});
//
// Thread-safe.
#pragma once

#include <memory>
#include <string_view>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/UI/Style.h"

namespace outside::ui {

class CodedColor final : public SecureCoding {
public:
    static constexpr std::string_view kArchiveClassName = "Color";
    // Registers the colour's decoder with the keyed archive, once; later calls do nothing.
    static void registerArchiveClass();
    // A colour rebuilt from its fields as encodeWithCoder writes them; null when they are not
    // a colour's. For decoders of other class names whose fields are a colour's.
    static std::shared_ptr<CodedColor> decode(KeyedUnarchiver& coder);

    explicit CodedColor(Color color) : color(std::move(color)) {}
    std::string_view archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(KeyedArchiver& coder) const override;

    Color color;
};

}  // namespace outside::ui
