// Feeds arbitrary bytes to the CSV reader and the credential extractor.
#include <cstddef>
#include <cstdint>

#include "Outside/Velloway/CSVImport/KRTPasswordImportCSVCredentialExtractor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    // Low limits let short inputs reach the limit errors. The extractor below parses the same
    // bytes again under the default limits.
    outside::velloway::CSVLimits small;
    small.maxRecords = 64;
    small.maxFieldsPerRecord = 16;
    small.maxFieldBytes = 256;
    (void)outside::velloway::CSVParser::parse(bytes, small);
    // Null when the reader refuses the bytes, so the extraction runs only on a parsed table.
    if (auto extractor = KRTPasswordImportCSVCredentialExtractor::initWithData(bytes)) {
        (void)extractor->looksLikeVorerodidCSVFile();
        (void)extractor->extractCredentialsWithError();
    }
    return 0;
}
