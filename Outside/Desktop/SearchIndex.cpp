#include "Outside/Desktop/SearchIndex.h"

namespace outside::desktop::searchindex {

namespace {

struct Condition {
    std::string text;     // folded
    bool prefix = false;  // ended with the wildcard
};

struct ParsedQuery {
    Condition textContent;
    std::string contentType;
};

// Reads `"..."` at `at`, with escapes; sets `wildcard` when it ends with an unescaped "*".
std::optional<std::string> quoted(std::string_view s, std::size_t& at, bool& wildcard) {
    if (at >= s.size() || s[at] != '"') return std::nullopt;
    std::string out;
    wildcard = false;
    for (++at; at < s.size(); ++at) {
        char c = s[at];
        if (c == '\\') {
            if (++at >= s.size()) return std::nullopt;
            out += s[at];
            continue;
        }
        if (c == '"') {
            ++at;
            return out;
        }
        if (c == '*' && at + 1 < s.size() && s[at + 1] == '"') {
            wildcard = true;
            continue;
        }
        if (c == '*') return std::nullopt;  // a wildcard anywhere else is not spoken here
        out += c;
    }
    return std::nullopt;
}

bool expect(std::string_view s, std::size_t& at, std::string_view word) {
    while (at < s.size() && s[at] == ' ') ++at;
    if (s.substr(at, word.size()) != word) return false;
    at += word.size();
    while (at < s.size() && s[at] == ' ') ++at;
    return true;
}

std::optional<ParsedQuery> parse(std::string_view s) {
    ParsedQuery q;
    std::size_t at = 0;
    bool wildcard = false;
    if (!expect(s, at, "textContent") || !expect(s, at, "==")) return std::nullopt;
    auto text = quoted(s, at, wildcard);
    if (!text) return std::nullopt;
    q.textContent = {foldForSearch(*text), wildcard};
    if (s.substr(at, 2) == "cd") at += 2;
    if (!expect(s, at, "&&") || !expect(s, at, "contentType") || !expect(s, at, "==")) return std::nullopt;
    auto type = quoted(s, at, wildcard);
    if (!type || wildcard) return std::nullopt;
    q.contentType = *type;
    while (at < s.size() && s[at] == ' ') ++at;
    if (at != s.size()) return std::nullopt;
    return q;
}

bool matches(const ParsedQuery& q, const Item& item) {
    if (item.contentType != q.contentType) return false;
    const std::string text = foldForSearch(item.textContent);
    if (!q.textContent.prefix) return text == q.textContent.text;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if ((at == 0 || text[at - 1] == ' ') && text.compare(at, q.textContent.text.size(), q.textContent.text) == 0) return true;
    }
    return false;
}

}  // namespace

std::string escapeQueryText(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\' || c == '*' || c == '?') out += '\\';
        out += c;
    }
    return out;
}

std::string foldForSearch(std::string_view text) {
    static const char* const latin1 = "aaaaaaaceeeeiiiidnooooo/ouuuuyty";  // U+00E0 to U+00FF
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if ((c == 0xC3) && i + 1 < text.size()) {
            unsigned code = 0xC0 + (static_cast<unsigned char>(text[i + 1]) & 0x3F);
            if (code >= 0xC0 && code <= 0xDE && code != 0xD7) code += 0x20;
            if (code >= 0xE0 && code != 0xF7) {
                out += latin1[code - 0xE0];
                ++i;
            } else {
                out += text.substr(i, 2);
                ++i;
            }
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::shared_ptr<SearchIndex> SearchIndex::defaultIndex() {
    static const auto index = std::make_shared<SearchIndex>();
    return index;
}

SearchIndex::SearchIndex() : queue_(dispatch::Queue::makeSerial("com.zantic.outside.SearchIndex")) {}

void SearchIndex::indexItems(std::vector<Item> items) {
    std::lock_guard lock(mutex_);
    for (auto& item : items) {
        std::erase_if(items_, [&](const Item& i) { return i.uniqueIdentifier == item.uniqueIdentifier; });
        items_.push_back(std::move(item));
    }
}

void SearchIndex::deleteAllItems() {
    std::lock_guard lock(mutex_);
    items_.clear();
}

std::vector<Item> SearchIndex::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

std::shared_ptr<SearchQuery> SearchQuery::make(std::shared_ptr<SearchIndex> index, std::string queryString, QueryContext context) {
    return std::make_shared<SearchQuery>(std::move(index), std::move(queryString), std::move(context));
}

void SearchQuery::start() {
    auto self = shared_from_this();
    index_->queue()->async([self] {
        auto parsed = parse(self->queryString_);
        if (!parsed) {
            if (self->completionHandler) self->completionHandler(Error(std::string(kSearchIndexErrorDomain), 1));
            return;
        }
        std::vector<Item> found;
        for (const auto& item : self->index_->items()) {
            if (matches(*parsed, item)) found.push_back(item);
        }
        if (!found.empty() && self->foundItemsHandler && !self->isCancelled()) self->foundItemsHandler(found);
        if (self->completionHandler) self->completionHandler(self->isCancelled() ? std::optional<Error>(Error(std::string(kSearchIndexErrorDomain), 2)) : std::nullopt);
    });
}

}  // namespace outside::desktop::searchindex
