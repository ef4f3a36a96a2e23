/*
 * Builds the configuration from JSON through a single reader, and returns it only when
 * finishReading, called after the other reads, reports no failure.
 */
#include "Panemoor/BulkInference/KRTContextStagingSubtest.h"

#include "Panemoor/BulkInference/_BulkInferenceDecoding.h"

outside::Result<KRTContextStagingSubtest::Configuration> KRTContextStagingSubtest::Configuration::decode(const nlohmann::ordered_json& object) {
    bulk_inference::ConfigurationReader reader(object);
    Configuration out;
    out.pages_ = reader.pages("pages");
    out.readScripts(reader);
    if (auto failed = out.finishReading(reader)) return *failed;
    return out;
}
