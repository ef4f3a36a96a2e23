#include "Plinthor/OneTimeCodes/XJAutoFillOneTimeCodeEmbeddedDomainPair.h"

#include <mutex>

void XJAutoFillOneTimeCodeEmbeddedDomainPair::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeString("domain", domain_);
    coder.encodeBool("strict", strict_);
}

void XJAutoFillOneTimeCodeEmbeddedDomainPair::registerArchiveClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        outside::KeyedArchive::registerClass(std::string(kArchiveClassName), [](outside::KeyedUnarchiver& coder) {
            auto pair = std::make_shared<XJAutoFillOneTimeCodeEmbeddedDomainPair>();
            pair->setDomain(coder.decodeString("domain").value_or(""));
            pair->setStrict(coder.decodeBool("strict"));
            return pair;
        });
    });
}
