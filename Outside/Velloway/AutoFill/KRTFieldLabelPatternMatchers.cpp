#include "Outside/Velloway/AutoFill/KRTFieldLabelPatternMatchers.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace {

// The label words of a category: rows of (word pattern, value specifier identifier; 65535:
// none). A word pattern is the small regular language these tables are written in
// (alternatives, optional atoms and groups, character sets, "\b", "^" and "$"; ".*" stands for
// nothing, a space or " your "), expanded to its words. Boundaries are the automaton's word
// rule, not the pattern's: anchors and "\b" add nothing, and a category whose words stand
// alone gets no inside-word flag.
struct LabelTable {
    const char* name;
    bool matchesInsideWords;
    std::vector<std::pair<std::u16string_view, std::uint16_t>> rows;
};

const std::vector<LabelTable>& labelTables() {
    static const std::vector<LabelTable> tables = [] {
        std::vector<LabelTable> t = {
            {"usernameFieldLabels", true, {{u"user ?name|user ?id|login|account name|member ?id|screen ?name|benutzername|usuario|identifiant|nom d'utilisateur", 65535}}},
            {"emailFieldLabelPatternMatchers", true, {{u"e-?mail|courriel|correo", 6}}},
            {"nonEmailFieldLabels", true, {{u"confirm|verify|re-?enter|again", 65535}}},
            {"passwordFieldLabels", true, {{u"pass ?word|passwort|contraseña|mot de passe|passcode|\\bpin\\b|\\bpwd\\b|\\bpass\\b", 65535}}},
            {"oldPasswordFieldLabels", true, {{u"(old|current|existing|previous) ?pass ?word|altes passwort|contraseña actual", 65535}}},
            {"confirmPasswordFieldLabels", true, {{u"confirm|verify|re-?enter|retype|repeat|again|wiederholen", 65535}}},
            {"confirmEmailFieldLabels", true, {{u"confirm.*e-?mail|e-?mail.*(again|confirm)|re-?enter.*e-?mail", 65535}}},
            {"nonAccountVorerodiDecureTextEntryFieldLabels", true, {{u"card ?pin|security answer|cvv|cvc|\\bssn\\b|social security", 65535}}},
            {"showHideButtonLabels", false, {{u"^(show|hide|reveal)( password)?$", 65535}}},
            {"searchFieldLabels", false, {{u"^search|search$|\\bsearch\\b|\\bfind\\b|\\bquery\\b|^q$", 65535}}},
            {"nonUsernameFieldLabels", true, {{u"promo|coupon|gift ?card|zip|postal|captcha|first ?name|last ?name|\\bphone\\b", 65535}}},
            {"oneTimeCodeFieldLabels", true, {{u"one[- ]?time (pass)?code|verification code|security code sent|\\botp\\b|2fa|two[- ]factor|authentication code|auth code|confirmation code", 65535}}},
            {"WeakOneTimeCodeFieldLabels", false, {{u"\\bcode\\b|\\bpin\\b|token|verif", 65535}}},
            {"CodeButNotOneTimeCodeFieldLabels", true, {{u"promo|coupon|zip|postal|discount|gift|referral|area code|country code", 65535}}},
            {"oneTimeCodeEmailProvenanceKeywords", true, {{u"(sent|emailed).*(to your )?e-?mail|check your e-?mail|in your inbox", 65535}}},
            {"oneTimeCodeTextMessageProvenanceKeywords", true, {{u"text message|\\bsms\\b|sent to your phone|texted", 65535}}},
            {"oneTimeCodeAuthenticatorAppProvenanceKeywords", true, {{u"authenticator app|authentication app", 65535}}},
            {"ignoredDataTypeFieldLabels", true, {{u"\\bssn\\b|social security|passport|driver'?s licen[cs]e|tax id", 65535}}},
            {"genericAdditionalClassificationLabels", true, {{u"date of birth|birthday|gender", 65535}}},
            {"additionalClassificationControlLabels", true, {{u"date of birth|birthday|gender", 65535}}},
            {"dayFieldLabels", false, {{u"^day$|\\bdd\\b", 65535}}},
            {"monthFieldLabels", false, {{u"^month$|\\bmm\\b|exp.*month", 65535}}},
            {"yearFieldLabels", false, {{u"^year$|\\byy(yy)?\\b|exp.*year", 65535}}},
            {"creditCardNumberFieldLabels", true, {{u"card ?number|card ?no|\\bccnum|credit ?card|cc-?number|kartennummer|numéro de carte", 65535}}},
            {"creditCardSecurityCodeFieldLabels", true, {{u"\\bcvv2?\\b|\\bcvc2?\\b|\\bcsc\\b|security code|card code|verification number", 65535}}},
            {"creditCardCardholderFieldLabels", true, {{u"name on card|card ?holder|cardholder|holder name|cc-?name", 65535}}},
            {"creditCardTypeFieldLabels", true, {{u"card type|card brand", 65535}}},
            {"nonCreditCardCardNumberFieldLabels", true, {{u"gift ?card|loyalty|member(ship)? (card|number)|library card|security code|\\bcvv2?\\b|\\bcvc2?\\b|\\bcsc\\b", 65535}}},
            {"creditCardCompositeExpirationDateFieldLabels", true, {{u"expir(y|ation)( date)?|mm ?/ ?yy|valid thru|exp date|cc-?exp\\b", 65535}}},
            {"keywordsIndicatingLoginFormTypeToScoreForMatching", true, {{u"sign ?in|log ?in|log ?on", 65535}}},
            {"keywordsIndicatingNewAccountFormTypeToScoreForMatching", true, {{u"sign ?up|register|create (an )?account|join", 65535}}},
            {"federatedSignInAffordanceLabels", true, {{u"(sign|log) ?in with|continue with", 65535}}},
            {"addressBookFieldLabelPatternMatchers0", true, {{u"full ?name|your name", 0}, {u"first ?name|given ?name|forename|vorname|prénom", 1}, {u"middle ?name", 2}, {u"last ?name|family ?name|surname|nachname|apellido", 3}, {u"birth ?day|date of birth|\\bdob\\b", 4}, {u"e-?mail( address)?", 6}, {u"street|address ?(line)? ?1?$|^address", 7}, {u"\\bcity\\b|\\btown\\b", 8}, {u"\\bstate\\b|province|region", 9}, {u"\\bzip\\b|postal ?code|postcode|\\bplz\\b", 10}, {u"country", 11}, {u"mobile|cell", 18}, {u"phone|telephone|\\btel\\b", 13}, {u"company|organi[sz]ation", 14}, {u"job title", 5}, {u"web ?site|home ?page", 15}, {u"\\bfax\\b", 20}, {u"\\baim\\b", 22}, {u"\\bicq\\b", 23}, {u"jabber|xmpp", 24}, {u"\\bmsn\\b", 25}, {u"\\bqq\\b", 26}, {u"skype", 27}}},
            {"addressBookFieldLabelPatternMatchers1", false, {{u"\\bname\\b", 0}}},
            {"addressBookFieldLabelPatternMatchers2", true, {}},
            {"addressBookFieldLabelPatternMatchers3", true, {}},
            {"autocompleteTokenMapMatcher", false, {{u"^name$", 0}, {u"^given-name$", 1}, {u"^additional-name$", 2}, {u"^family-name$", 3}, {u"^bday$", 4}, {u"^organization-title$", 5}, {u"^email$", 6}, {u"^street-address$|^address-line[123]$", 7}, {u"^address-level2$", 8}, {u"^address-level1$", 9}, {u"^postal-code$", 10}, {u"^country(-name)?$", 11}, {u"^tel-area-code$", 12}, {u"^tel(-national)?$", 13}, {u"^organization$", 14}, {u"^url$", 15}}},
            {"fieldLabelMapMatcher", false, {{u"^(full ?name|name)$", 0}, {u"^first ?name$", 1}, {u"^middle ?name$", 2}, {u"^last ?name$", 3}, {u"^(birth ?day|date of birth|dob)$", 4}, {u"^e-?mail$", 6}, {u"^(street|address)$", 7}, {u"^city$", 8}, {u"^state$", 9}, {u"^(zip|postal ?code)$", 10}, {u"^country$", 11}, {u"^(phone|telephone|tel)$", 13}, {u"^(mobile|cell)$", 18}, {u"^(company|organi[sz]ation)$", 14}}},
        };
        // A contact label is the text a contact label word matched, so each of those words is
        // a label too.
        auto& labels = t.back();
        for (const auto& table : t)
            if (std::string_view(table.name) == "addressBookFieldLabelPatternMatchers0" || std::string_view(table.name) == "addressBookFieldLabelPatternMatchers1")
                labels.rows.insert(labels.rows.end(), table.rows.begin(), table.rows.end());
        return t;
    }();
    return tables;
}

constexpr std::size_t kMaximumWordsPerPattern = 4096;

// The words of a pattern; a pattern outside the language is refused (the tables are ours: a
// refusal is a mistake in them, found by the tests).
class PatternExpansion {
public:
    explicit PatternExpansion(std::u16string_view source) : source_(source) {}
    std::vector<std::u16string> words() {
        auto words = alternatives();
        if (position_ != source_.size()) fail();
        return words;
    }

private:
    [[noreturn]] void fail() const { throw std::invalid_argument("label pattern cannot be read"); }
    bool at(char16_t c) const { return position_ < source_.size() && source_[position_] == c; }
    std::vector<std::u16string> product(const std::vector<std::u16string>& a, const std::vector<std::u16string>& b) const {
        std::vector<std::u16string> out;
        for (const auto& x : a)
            for (const auto& y : b) out.push_back(x + y);
        if (out.size() > kMaximumWordsPerPattern) fail();
        return out;
    }
    std::vector<std::u16string> alternatives() {
        auto words = sequence();
        while (at(u'|')) {
            ++position_;
            auto more = sequence();
            words.insert(words.end(), more.begin(), more.end());
        }
        return words;
    }
    std::vector<std::u16string> sequence() {
        std::vector<std::u16string> words = {u""};
        while (position_ < source_.size() && !at(u'|') && !at(u')')) {
            std::vector<std::u16string> atom;
            const char16_t c = source_[position_];
            if (c == u'^' || c == u'$') {
                ++position_;
                continue;
            }
            if (c == u'(') {
                position_ += source_.substr(position_).starts_with(u"(?:") ? 3 : 1;
                atom = alternatives();
                if (!at(u')')) fail();
                ++position_;
            } else if (c == u'[') {
                const auto end = source_.find(u']', position_);
                if (end == std::u16string_view::npos) fail();
                const auto set = source_.substr(position_ + 1, end - position_ - 1);
                // Characters only: a "-" stands for itself first or last, never for a range.
                if (set.empty() || set.find(u'^') != std::u16string_view::npos || set.find(u'\\') != std::u16string_view::npos ||
                    (set.size() > 2 && set.substr(1, set.size() - 2).find(u'-') != std::u16string_view::npos))
                    fail();
                for (char16_t member : set) atom.emplace_back(1, member);
                position_ = end + 1;
            } else if (c == u'\\') {
                if (position_ + 1 >= source_.size()) fail();
                const char16_t next = source_[position_ + 1];
                position_ += 2;
                if (next == u'b') continue;
                if ((next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z') || (next >= u'0' && next <= u'9')) fail();
                atom = {std::u16string(1, next)};
            } else if (c == u'.') {
                if (position_ + 1 >= source_.size() || source_[position_ + 1] != u'*') fail();
                position_ += 2;
                atom = {u"", u" ", u" your "};
            } else if (c == u'*' || c == u'+' || c == u'{' || c == u'}') {
                fail();
            } else {
                atom = {std::u16string(1, c)};
                ++position_;
            }
            if (at(u'?')) {
                ++position_;
                atom.insert(atom.begin(), u"");
            }
            words = product(words, atom);
        }
        return words;
    }

    std::u16string_view source_;
    std::size_t position_ = 0;
};

// Lower case as the page's matcher reads its text: the tables' letters are ASCII or Latin-1.
char16_t lowered(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
    return c;
}

struct TrieNode {
    std::map<char16_t, std::unique_ptr<TrieNode>> next;  // by character, in order
    std::vector<std::uint16_t> identifiers;
    std::size_t entry = 0;
    std::size_t state = 0;
};

std::u16string compile(const LabelTable& table) {
    TrieNode root;
    for (const auto& [pattern, identifier] : table.rows) {
        for (const auto& word : PatternExpansion(pattern).words()) {
            if (word.empty()) continue;
            TrieNode* node = &root;
            for (char16_t c : word) {
                auto& child = node->next[lowered(c)];
                if (!child) child = std::make_unique<TrieNode>();
                node = child.get();
            }
            if (std::find(node->identifiers.begin(), node->identifiers.end(), identifier) == node->identifiers.end()) node->identifiers.push_back(identifier);
        }
    }
    // Slots: a node's markers, then its state; a transition leads to the first of them.
    std::vector<TrieNode*> nodes;
    std::size_t slots = 0;
    const auto place = [&](auto& self, TrieNode& node) -> void {
        node.entry = slots;
        slots += node.identifiers.size();
        node.state = slots++;
        nodes.push_back(&node);
        for (auto& [code, child] : node.next) self(self, *child);
    };
    place(place, root);
    if (slots > 0xffff) throw std::length_error("label automaton too large");
    std::vector<std::size_t> units(2 + 2 * slots, 0);
    units[0] = slots;
    units[1] = table.matchesInsideWords ? 1 : 0;
    std::vector<std::size_t> transitions;
    for (const auto* node : nodes) {
        for (std::size_t i = 0; i < node->identifiers.size(); ++i) {
            units[2 + 2 * (node->entry + i)] = node->identifiers[i];
            units[3 + 2 * (node->entry + i)] = 0;
        }
        const std::size_t first = 2 + 2 * slots + transitions.size();
        for (const auto& [code, child] : node->next) {
            transitions.push_back(code);
            transitions.push_back(child->entry);
        }
        // Every state's end is past the header, so none reads as a marker.
        units[2 + 2 * node->state] = first;
        units[3 + 2 * node->state] = 2 + 2 * slots + transitions.size();
    }
    std::u16string automaton;
    automaton.reserve(units.size() + transitions.size());
    for (auto unit : units) automaton.push_back(static_cast<char16_t>(unit));
    for (auto unit : transitions) automaton.push_back(static_cast<char16_t>(unit));
    return automaton;
}

}  // namespace

const std::vector<std::pair<std::string, std::u16string>>& KRTFieldLabelPatternMatchers() {
    static const std::vector<std::pair<std::string, std::u16string>> matchers = [] {
        std::vector<std::pair<std::string, std::u16string>> out;
        for (const auto& table : labelTables()) out.emplace_back(table.name, compile(table));
        return out;
    }();
    return matchers;
}

std::string KRTFieldLabelPatternMatcherBufferBytes(const std::u16string& automaton) {
    std::string bytes;
    bytes.reserve(automaton.size() * 2);
    for (char16_t unit : automaton) {
        bytes.push_back(static_cast<char>(unit & 0xff));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}
