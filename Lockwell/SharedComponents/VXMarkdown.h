// Markdown texts of the string tables made into attributed texts, and such texts into views.
//
// The parser reads the whole inline syntax of Markdown: backslash escapes, code spans,
// emphasis and strong emphasis (with "*" or "_"), strikethrough ("~~"), links
// ("[label](target "title")") and autolinks ("<scheme:…>"); and its blocks as paragraphs
// (separated by blank lines; a line break inside one is a space, two trailing spaces or a
// backslash keep it). Headings, list items and quotes lose their markers and stay
// paragraphs. A run carries its link under `outside::kLinkAttributeName` and its inline
// presentation under VXInlinePresentationIntentAttributeName (the VXInlinePresentationIntent
// bits). A text that is not well formed (a link left open, a link target that is no absolute
// URL) gives an error and no text.
//
// Pure; thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

#include "Outside/Base/AttributedString.h"
#include "Outside/Base/Result.h"
#include "Outside/UI/UI.h"

inline constexpr std::string_view VXInlinePresentationIntentAttributeName = "inlinePresentationIntent";

enum VXInlinePresentationIntent : std::int64_t {
    VXInlinePresentationIntentEmphasized = 1 << 0,
    VXInlinePresentationIntentStronglyEmphasized = 1 << 1,
    VXInlinePresentationIntentCode = 1 << 2,
    VXInlinePresentationIntentStrikethrough = 1 << 5,
};

inline constexpr const char* VXMarkdownErrorDomain = "com.zantic.Lockwell.VXMarkdown";

outside::Result<outside::AttributedString> VXAttributedStringFromMarkdown(std::string_view markdown);

// One text showing an attributed text: its links live (opened through the environment's
// open-URL action), its strongly emphasized runs in bold, its emphasized ones slanted, its code
// in the monospaced face and its struck-through runs struck through.
outside::ui::Element VXAttributedText(const outside::AttributedString& text);
