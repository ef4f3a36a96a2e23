#include "Outside/Marrowin/Support/ErrorExtras.h"

std::string lumora_privacyPreservingDescription(const outside::Error& error) {
    std::string out = error.domain + " " + std::to_string(error.code);
    for (auto underlying = error.underlyingError(); underlying; underlying = underlying->underlyingError()) {
        out += " <- " + underlying->domain + " " + std::to_string(underlying->code);
    }
    return out;
}

std::string loggerDescription(const outside::Error& error) { return lumora_privacyPreservingDescription(error); }
