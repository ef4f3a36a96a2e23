// The article HTML the reader page shows, rebuilt from a parse of what the page's article
// finder handed out: only the elements and attributes of article text survive (headings,
// paragraphs, lists, tables, quotes, figures, links and images), links only to web and mail
// addresses and images only from web addresses. Scripts, styles, frames, forms, embedded
// objects and their content are dropped; every event handler and style attribute is dropped.
// Any thread.
#pragma once

#include <string>
#include <string_view>

#include "Outside/Base/Value.h"

std::string KRTReaderSanitizedArticleHTML(std::string_view html);
// An article dictionary with its "content" sanitised; any other value unchanged.
outside::Value KRTReaderSanitizedArticle(outside::Value article);
