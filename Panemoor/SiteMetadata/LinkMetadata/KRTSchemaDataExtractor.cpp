/*
 * Runs a script in a loaded page to collect its schema.org data and completes with two
 * dictionaries: first the filtered address, telephone and name properties, then the broader set of
 * properties found. The script does the reading, from microdata and from the page's first JSON-LD
 * block, while the native side checks the shape of what comes back. A malformed answer is logged
 * and completes with neither values nor error; an error is passed on when the evaluation itself
 * fails.
 */
#include "Panemoor/SiteMetadata/LinkMetadata/KRTSchemaDataExtractor.h"

#include "Outside/Base/Coding.h"
#include "Panemoor/SiteMetadata/_KRTSiteMetadataLog.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"

namespace {

// The core library's schema data loading log, where the extractor reports its failures.
const outside::log::Handle& schemaDataLoadingLog() {
    // Created on first use and shared by later calls; initialization of a local static is
    // thread-safe.
    static const outside::log::Handle handle("com.zantic.Marrowin", "SchemaDataLoading");
    return handle;
}

// Defines SchemaDataExtractorJS once per content world, then extracts with it.
constexpr const char kSchemaDataExtractorScript[] = R"JS(if (typeof SchemaDataExtractorJS === "undefined") {
var SchemaDataExtractorJS = { extract: function() {
    const ADDRESS_PROPERTIES = ["addressCountry", "addressLocality", "addressRegion", "postOfficeBoxNumber", "postalCode", "streetAddress"];
    const PARENT_TYPES = ["Person", "LocalBusiness", "Organization", "Restaurant", "Corporation", "EducationalOrganization",
        "GovernmentOrganization", "MedicalOrganization", "AnimalShelter", "AutomotiveBusiness", "ChildCare", "DryCleaningOrLaundry",
        "EmergencyService", "EmploymentAgency", "EntertainmentBusiness", "FinancialService", "FoodEstablishment", "GovernmentOffice",
        "HealthAndBeautyBusiness", "HomeAndConstructionBusiness", "InternetCafe", "LegalService", "Library", "LodgingBusiness",
        "ProfessionalService", "RadioStation", "RealEstateAgent", "RecyclingCenter", "SelfStorage", "ShoppingCenter",
        "SportsActivityLocation", "Store", "TelevisionStation", "TouristInformationCenter", "TravelAgency"];
    function isSchemaType(type, names) {
        return names.some(name => type === "http://schema.org/" + name || type === "https://schema.org/" + name);
    }
    function isSchemaContext(context) { return context === "http://schema.org" || context === "https://schema.org"; }
    function text(element) { return (element.textContent || "").trim(); }
    function textOrContent(element) { const value = text(element); return value.length ? value : (element.getAttribute("content") || ""); }
    function has(object, key) { return Object.prototype.hasOwnProperty.call(object, key); }

    const typed = Array.from(document.querySelectorAll("[itemscope][itemtype]"));
    const hasSchema = typed.some(element => (element.getAttribute("itemtype") || "").includes("schema.org"));

    function microdataAll() {
        const result = {};
        if (!hasSchema) return result;
        result.containsSchemaOrg = true;
        if (typed.length !== 1) return result;
        for (const element of typed[0].querySelectorAll("[itemprop]")) result[element.getAttribute("itemprop")] = textOrContent(element);
        return result;
    }

    function microdataFiltered() {
        const result = {};
        if (!hasSchema) return result;
        result.containsSchemaOrg = true;
        const parents = typed.filter(element => isSchemaType(element.getAttribute("itemtype"), PARENT_TYPES));
        const addresses = typed.filter(element => isSchemaType(element.getAttribute("itemtype"), ["PostalAddress"]));
        if (addresses.length !== 1 || !addresses[0].getAttribute("itemtype").includes("PostalAddress")) return result;
        const address = addresses[0];
        for (const element of address.querySelectorAll("[itemprop]")) {
            const property = element.getAttribute("itemprop");
            if (ADDRESS_PROPERTIES.includes(property)) result[property] = textOrContent(element);
        }
        let ancestor = address.parentElement;
        while (ancestor && !parents.includes(ancestor)) ancestor = ancestor.parentElement;
        let telephones = Array.from(address.querySelectorAll("[itemprop=telephone]"));
        if (ancestor) {
            const name = ancestor.querySelector("[itemprop=name]");
            if (name) result.name = text(name);
            if (!telephones.length) telephones = Array.from(ancestor.querySelectorAll("[itemprop=telephone]"));
        }
        if (telephones.length) result.telephone = text(telephones[0]);
        return result;
    }

    function jsonLD() {
        const empty = { filtered: {}, all: {} };
        const script = document.querySelector("script[type='application/ld+json']");
        if (!script) return empty;
        let documentValue;
        try { documentValue = JSON.parse(script.textContent); } catch (error) { return empty; }
        if (!documentValue || typeof documentValue !== "object") return empty;
        const all = {};
        const first = Array.isArray(documentValue) ? documentValue[0] : documentValue;
        if (first && typeof first === "object" && isSchemaContext(first["@context"])) {
            all.containsSchemaOrg = true;
            for (const key of Object.keys(first)) all[key] = first[key];
        }
        const filtered = {};
        if (!Array.isArray(documentValue) && isSchemaContext(documentValue["@context"])) {
            filtered.containsSchemaOrg = true;
            const queue = [documentValue];
            while (queue.length) {
                const object = queue.shift();
                if (has(object, "telephone")) filtered.telephone = object.telephone;
                if (object["@type"] === "PostalAddress") {
                    for (const property of ADDRESS_PROPERTIES) if (has(object, property)) filtered[property] = object[property];
                    break;
                }
                for (const key of Object.keys(object)) {
                    const value = object[key];
                    if (value && typeof value === "object") queue.push(value);
                }
            }
        }
        return { filtered: filtered, all: all };
    }

    let filtered = microdataFiltered();
    let all = microdataAll();
    const linked = jsonLD();
    if (!has(filtered, "streetAddress") && !has(filtered, "telephone")) filtered = linked.filtered;
    if (!has(all, "streetAddress") && !has(all, "telephone")) all = linked.all;
    if (has(filtered, "streetAddress") || has(filtered, "telephone") || has(filtered, "containsSchemaOrg")) filtered.url = document.URL;
    return [filtered, all];
} };
}
SchemaDataExtractorJS.extract();)JS";

}  // namespace

// Each of the two dictionaries picks its source separately. Microdata is kept when it has a
// streetAddress or telephone; otherwise the JSON-LD result replaces it whole, without merging.
// Microdata holding just addressLocality therefore gives way to JSON-LD. The filtered dictionary
// gets the document's url when it ends up with a streetAddress, a telephone or the
// containsSchemaOrg mark. The completion handler is called without a check, so it must hold a
// function.
void KRTSchemaDataExtractor::fetchDataFromWebView(const std::shared_ptr<outside::webengine::WebView>& webView,
                                                  CompletionHandler completionHandler) {
    // Microdata is read strictly: the full dictionary needs exactly one typed element on the page,
    // the filtered one exactly one PostalAddress. A Restaurant enclosing a PostalAddress makes two
    // typed elements, so the full one holds just containsSchemaOrg and falls back to JSON-LD,
    // while the filtered one takes the address, the name from the Restaurant, and a telephone from
    // the address or else the Restaurant. In JSON-LD the filtered walk is breadth-first and stops
    // at the first PostalAddress; with telephone "1" on the root and "2" on its address, "2" wins.
    static const std::string script(kSchemaDataExtractorScript);
    // Without a view the handler runs before this method returns; otherwise it runs from the
    // evaluation's callback.
    if (!webView) return completionHandler(std::nullopt, std::nullopt);
    // The value of the evaluation is that of the script's last expression, the call to extract, so
    // nothing may be added after that call. The content world is also where SchemaDataExtractorJS
    // stays defined for the next call.
    webView->evaluateJavaScript(script, std::nullopt, lumora_schemaDataExtractorContentWorld(),
                                [completionHandler](outside::Result<outside::Value> result) {
                                    if (!result) {
                                        schemaDataLoadingLog().error("Fetching schema data failed with error: {}",
                                                                {outside::log::Pub(siteMetadataErrorDescription(result.error()))});
                                        // The one path that hands an error to the caller; the
                                        // checks below answer with two empty optionals, so a
                                        // caller must test the values and not just the error.
                                        return completionHandler(std::nullopt, result.error());
                                    }
                                    const outside::Value::Array* values = result.value().asArray();
                                    // The pair is positional, filtered first and full second, so
                                    // any other length cannot be interpreted.
                                    if (!values || values->size() != 2) {
                                        schemaDataLoadingLog().error("Fetching schema data returned nil result");
                                        return completionHandler(std::nullopt, std::nullopt);
                                    }
                                    // Both elements must be dictionaries, because the array is
                                    // handed on as it is and callers rely on that shape. An empty
                                    // dictionary passes.
                                    for (const outside::Value& value : *values)
                                        if (!value.asDictionary()) {
                                            // The whole answer is encoded, not just the element
                                            // that failed, so the log shows the pair in context.
                                            // It is logged as private because it carries page
                                            // content, unlike the error description above. If
                                            // encoding fails, empty text is logged.
                                            const auto text = outside::json::encode(result.value());
                                            schemaDataLoadingLog().error("Fetching schema data returned unexpected result: {}",
                                                                    {outside::log::Priv(text ? *text : std::string())});
                                            // Returning from inside the loop keeps the handler to
                                            // a single call even when both elements are wrong.
                                            return completionHandler(std::nullopt, std::nullopt);
                                        }
                                    // A page without schema data also ends here: both sources
                                    // yield nothing and no url is added, so the script returns two
                                    // empty dictionaries. Callers must treat that as nothing
                                    // found, which differs from the missing values of a failure.
                                    completionHandler(*values, std::nullopt);
                                });
}
