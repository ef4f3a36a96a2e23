/*
 * Checks the JSON body and the HTTP headers of a list request without sending anything. Bodies are
 * decoded again and compared as values, so the order of members in the text doesn't matter. The
 * remaining tests cover the base address for each endpoint and how a client name is cut down
 * before it goes into the User-Agent header.
 */
#include <gtest/gtest.h>

#include "Cloakwise/Base64Helpers.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/URLSession.h"
#include "Listkeeper/Configuration.h"
#include "Listkeeper/ListUpdateRequestJSONSerializer.h"

namespace {

using Backend::ClientInfo;
using Backend::Configuration;
using Backend::ListUpdateRequest;
using Backend::ListUpdateRequestJSONSerializer;
using Backend::RemoteList;
using outside::Value;

// Text that doesn't decode is recorded as a failure and gives a default Value, so the caller has
// something to compare instead of an empty optional to dereference.
Value bodyOf(const std::string& json) {
    auto value = outside::json::decode(json);
    EXPECT_TRUE(value) << json;
    return value ? *value : Value();
}

TEST(ListUpdateRequest, BodyNamesClientListVersionAndStoredState) {
    ClientInfo client("automatic-retry", "1");
    ListUpdateRequest request;
    request.remoteList = RemoteList::URL_FILTER;
    request.remoteListVersion = 2;
    Value body = bodyOf(ListUpdateRequestJSONSerializer(client, request).serializedData());
    // Comparing the whole dictionary also proves that no state member is written while the request
    // has no state.
    EXPECT_EQ(body, Value(Value::Dictionary{
                        {"client", Value(Value::Dictionary{{"clientId", Value("automatic-retry")}, {"clientVersion", Value("1")}})},
                        {"remoteList", Value("URL_FILTER")},
                        {"remoteListVersion", Value("v2")}}));

    request.remoteList = RemoteList::RESOURCE_MONITOR_URLS;
    request.remoteListVersion = 1;
    request.state.emplace();
    request.state->fill(0xAB);
    body = bodyOf(ListUpdateRequestJSONSerializer(client, request).serializedData());
    EXPECT_EQ(*body.find("remoteList"), Value("RESOURCE_MONITOR_URLS"));
    EXPECT_EQ(*body.find("remoteListVersion"), Value("v1"));
    ASSERT_TRUE(body.find("state"));
    const std::string& state = *body.find("state")->asString();
    // Base64 turns each started group of 3 bytes into 4 characters, so 14 bytes make 5 groups and
    // 20 characters.
    EXPECT_EQ(state.size(), 20u);
    EXPECT_EQ(Platform::base64StringToData(state), outside::Data(14, 0xAB));
}

TEST(ListUpdateRequest, AClientNameThatIsNotUTF8IsSentEmpty) {
    // The byte 0xff never occurs in UTF-8. The whole name is dropped, not just the bad byte, so
    // "bad" isn't sent either.
    ClientInfo client(std::string("bad\xff"), "1");
    Value body = bodyOf(ListUpdateRequestJSONSerializer(client, ListUpdateRequest{}).serializedData());
    EXPECT_EQ(*body.find("client")->find("clientId"), Value(""));
}

TEST(ListUpdateRequest, HTTPRequestIsAJSONPostWithTheFixedHeaders) {
    Configuration configuration("Web Browser", "1");
    ListUpdateRequest request;
    request.remoteList = RemoteList::QUERY_PARAM;
    ListUpdateRequestJSONSerializer serializer(configuration.clientInfo(), request);
    auto http = configuration.getURLRequestToBase(serializer, 0, "http://127.0.0.1:9");
    ASSERT_TRUE(http);
    EXPECT_EQ(http->url.absoluteString(), "http://127.0.0.1:9/v1/getRemoteList");
    EXPECT_EQ(http->httpMethod, "POST");
    EXPECT_EQ(http->value("X-HTTP-Method-Override"), "POST");
    EXPECT_EQ(http->value("Content-Type"), "application/json");
    EXPECT_EQ(http->value("X-API-Version"), "1.5.0-prod.1682973469258.a186");
    EXPECT_EQ(http->value("User-Agent"), "Web Browser " + std::string(Backend::kDefaultUserAgent));
    std::string sent(http->httpBody.begin(), http->httpBody.end());
    EXPECT_EQ(sent, serializer.serializedData());
    EXPECT_FALSE(http->timeoutInterval);  // the session's time-out applies

    // A base that doesn't parse as a URL gives no request at all, so callers have to check the
    // result before using it.
    EXPECT_FALSE(configuration.getURLRequestToBase(serializer, 0, "not a url"));
}

TEST(ListUpdateRequest, EndpointsHaveTheirSchemesAndTheLocalPort) {
    EXPECT_EQ(Configuration::baseURL(Cloakwise::ServerEndpoint::Local), "http://127.0.0.1:8080");
    for (auto endpoint : {Cloakwise::ServerEndpoint::Production, Cloakwise::ServerEndpoint::QA,
                          Cloakwise::ServerEndpoint::Staging})
        EXPECT_EQ(Configuration::baseURL(endpoint).rfind("https://", 0), 0u);
    // A number matching none of the endpoints above gives an empty address.
    EXPECT_EQ(Configuration::baseURL(static_cast<Cloakwise::ServerEndpoint>(4)), "");
}

TEST(ListUpdateRequest, UserAgentCarriesOnlyASafeShortClientName) {
    const std::string tail = " " + std::string(Backend::kDefaultUserAgent);
    const std::string e = "\xc3\xa9";  // two bytes
    // The cap is 64 bytes, not characters, and a character is never split. With 63 letters the
    // two-byte one would end at byte 65, so it is left out whole and 63 remain; with 62 it ends at
    // 64 and stays. Control characters are removed, and if nothing is left the default stands
    // alone, without a leading space.
    struct Case {
        const char* name;
        std::string clientId;
        std::string expected;
    } cases[] = {
        {"plain", "automatic-retry", "automatic-retry" + tail},
        {"empty keeps the default", "", std::string(Backend::kDefaultUserAgent)},
        {"header injection", "x\r\nX-Evil: 1", "xX-Evil: 1" + tail},
        {"tab, NUL and DEL", std::string("a\tb\0c\x7f", 6), "abc" + tail},
        {"only control characters", "\r\n", std::string(Backend::kDefaultUserAgent)},
        {"capped", std::string(200, 'n'), std::string(64, 'n') + tail},
        {"cut on a character boundary", std::string(63, 'n') + e, std::string(63, 'n') + tail},
        {"whole character at the cap", std::string(62, 'n') + e, std::string(62, 'n') + e + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Configuration::userAgent(c.clientId), c.expected);
    }
}

}  // namespace
