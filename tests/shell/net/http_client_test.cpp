/*
 * Tests for HttpClient, run against a local TLS test site, plain httplib servers and a server that
 * never answers. They cover the headers sent, redirects that are followed or refused, proxies
 * chosen per scheme from a fake environment, body limits, the head and chunk handlers and how
 * either can stop early, error kinds and texts, engine shutdown, certificate checks, JSON decoding
 * depth and header lookup. Each request is run to its end on the test thread through run_blocking.
 * The fixture registers its routes and starts the site before each test, and tests read
 * site.requests() to see what reached the server.
 */
#include "shell/net/http_client.hpp"

#include <gtest/gtest.h>

#include "harness/fake_environment.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "harness/poll.hpp"
#include "harness/run_blocking.hpp"
#include "harness/silent_server.hpp"
#include "harness/test_site.hpp"

namespace kvshell {
namespace {

using korvessa::testing::TestSite;

// httplib files the peer's addresses among the request headers; they were never sent.
bool sent_by_client(const std::string& name) {
    // httplib adds these four names to the request headers on the server side, so a test comparing
    // the full header map must drop them or it would always differ.
    return name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT";
}

// The client reads its environment only through this lookup, built from the given table; the
// default empty table sets no proxy variables at all.
HttpClientOptions options_with(korvessa::testing::EnvironmentTable environment = {}) {
    HttpClientOptions options;
    options.environment = korvessa::testing::fake_environment(std::move(environment));
    return options;
}

// Pairs the response head with the whole body that get_now gathers from the chunk handler.
struct Fetched {
    HttpResponseHead head;
    std::string body;
};

// The requests, run to their end on this thread; get_now reads the whole body.
HttpResult<HttpResponseHead> stream_now(const HttpClient& client, std::string url, HeaderList headers,
                                        HttpClient::HeadHandler on_head, HttpClient::ChunkHandler on_chunk) {
    // run_blocking drives the client's task to completion on this thread, so the handlers have all
    // run and the result is final when this returns.
    return korvessa::testing::run_blocking(
        client.get(std::move(url), std::move(headers), std::move(on_head), std::move(on_chunk)));
}

// Each chunk handler call appends to the body and returns true, which keeps the transfer going to
// the end of the body.
HttpResult<Fetched> get_now(const HttpClient& client, std::string url, HeaderList headers) {
    Fetched fetched;
    auto head =
        stream_now(client, std::move(url), std::move(headers), nullptr, [&fetched](std::string_view chunk) {
            fetched.body.append(chunk);
            return true;
        });
    // On failure any body gathered so far is dropped and the error is passed on unchanged, so
    // tests see the client's own kind and message.
    if (!head) {
        return std::unexpected(std::move(head.error()));
    }
    fetched.head = std::move(*head);
    return fetched;
}

// Each test gets a fresh site and engine; routes must be added before site.start(), and tests that
// add their own routes rely on the server taking them after it has started.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        site.serve("/manifest.json", R"({"version":"4.2.0"})", "application/json");
        site.server().Get("/old", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/manifest.json");
        });
        // Redirects to itself, so a client following redirects never reaches a final answer and
        // must give up.
        site.server().Get("/loop", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/loop");
        });
        site.start();
    }

    // Builds an absolute URL on the test site, whose origin carries the https scheme and the bound
    // port.
    std::string url(const std::string& path) const { return site.origin() + path; }
    // A new client per call shares the fixture's engine; the environment table lets each proxy
    // case give its own variables.
    HttpClient client(korvessa::testing::EnvironmentTable environment = {}) const {
        return HttpClient(engine, options_with(std::move(environment)));
    }

    TransferEngine engine;
    TestSite site{KORVESSA_TEST_HOST, 0};
};

TEST_F(HttpClientTest, SendsOnlyHostUserAgentAndTheGivenAccept) {
    const auto response = get_now(client(), url("/manifest.json"), {{"Accept", "application/json"}});
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->head.status, 200);
    EXPECT_EQ(response->body, R"({"version":"4.2.0"})");

    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    std::map<std::string, std::string> sent;
    for (const auto& [name, value] : requests[0].headers) {
        if (sent_by_client(name)) {
            sent.emplace(name, value);
        }
    }
    EXPECT_EQ(sent, (std::map<std::string, std::string>{{"Accept", "application/json"},
                                                        {"Host", site.origin().substr(8)},
                                                        {"User-Agent", std::string(updater_user_agent)}}));
}

TEST_F(HttpClientTest, SendsNoAcceptOfItsOwn) {
    ASSERT_TRUE(get_now(client(), url("/manifest.json"), {}).has_value());
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1U);
    // With no headers given the client adds neither Accept nor Accept-Encoding, so it asks for no
    // compressed body.
    EXPECT_FALSE(requests[0].headers.contains("Accept"));
    EXPECT_FALSE(requests[0].headers.contains("Accept-Encoding"));
}

TEST_F(HttpClientTest, FollowsRedirects) {
    const auto response = get_now(client(), url("/old"), {});
    ASSERT_TRUE(response.has_value()) << response.error().message;
    EXPECT_EQ(response->head.status, 200);
    // head.url reports the address of the last hop, not the one requested.
    EXPECT_EQ(response->head.url, url("/manifest.json"));
    EXPECT_EQ(response->body, R"({"version":"4.2.0"})");
}

TEST_F(HttpClientTest, EndlessRedirectsFailWithTheirText) {
    const auto response = get_now(client(), url("/loop"), {});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, HttpErrorKind::redirect);
    // The message names the URL the client was asked for, the one that loops.
    EXPECT_EQ(response.error().message, "error following redirect for url (" + url("/loop") + ")");
}

TEST_F(HttpClientTest, RedirectsLeadToHttpsAddressesOnly) {
    // A plain-http site serving what a tampered manifest would hold.
    httplib::Server plain;
    plain.Get("/manifest.json", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"version":"9.9.9"})", "application/json");
    });
    // bind_to_any_port picks a free port, and the server listens on its own thread so this thread
    // can make the request.
    const int plain_port = plain.bind_to_any_port(KORVESSA_TEST_HOST);
    std::thread serving([&plain] { plain.listen_after_bind(); });
    const auto plain_url = fmt::format("http://{}:{}/manifest.json", KORVESSA_TEST_HOST, plain_port);
    site.server().Get("/to-http", [plain_url](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(plain_url);
    });

    const auto response = get_now(client(), url("/to-http"), {});
    // The server is stopped and its thread joined before any ASSERT, since a failed ASSERT returns
    // early and a joinable std::thread left behind would end the process.
    plain.stop();
    serving.join();
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, HttpErrorKind::redirect);
    // The message names the refused plain-http hop, not the https address first requested.
    EXPECT_EQ(response.error().message, "error following redirect for url (" + plain_url + ")");
}

// The first hop is plain http and the proxy answers it with a redirect to the https site, so the
// second hop tests which proxy variable the https scheme uses.
TEST_F(HttpClientTest, EachHopGoesThroughTheProxyOfItsOwnScheme) {
    // A plain-http proxy that sends every request it is given on to the https site.
    httplib::Server proxy;
    const auto target = url("/manifest.json");
    proxy.Get(".*", [target](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(target);
    });
    const int proxy_port = proxy.bind_to_any_port(KORVESSA_TEST_HOST);
    std::thread serving([&proxy] { proxy.listen_after_bind(); });
    const auto http_proxy = fmt::format("http://{}:{}", KORVESSA_TEST_HOST, proxy_port);
    const std::string dead_proxy = "http://127.71.83.1:1";
    struct Case {
        std::string name;
        korvessa::testing::EnvironmentTable environment;
        bool reaches_site;
    };
    const Case cases[] = {
        // The https hop goes direct: the http proxy is not its own.
        {"http proxy only", {{"HTTP_PROXY", http_proxy}}, true},
        {"dead https proxy", {{"HTTP_PROXY", http_proxy}, {"HTTPS_PROXY", dead_proxy}}, false},
    };
    for (const auto& [name, environment, reaches_site] : cases) {
        SCOPED_TRACE(name);
        const auto response = get_now(client(environment), "http://updates.example/latest.json", {});
        EXPECT_EQ(response.has_value(), reaches_site);
        if (response) {
            EXPECT_EQ(response->head.url, target);
            EXPECT_EQ(response->body, R"({"version":"4.2.0"})");
        } else {
            // The http hop through the proxy succeeds, so the failure names the https target
            // reached only through the dead HTTPS_PROXY.
            EXPECT_EQ(response.error().message, "error sending request for url (" + target + ")");
        }
    }
    // The loop uses only EXPECT, so this stop and join are always reached.
    proxy.stop();
    serving.join();
}

TEST_F(HttpClientTest, ABodyPastTheLimitEndsTheRequestWithTheBodyError) {
    struct Case {
        std::uint64_t limit;
        bool read;
    };
    const std::string body = R"({"version":"4.2.0"})";
    // The body is 19 bytes: a limit of 19 reads it whole, while 18 ends the request with the body
    // error.
    for (const auto& [limit, read] : {Case{body.size(), true}, Case{body.size() - 1, false}}) {
        SCOPED_TRACE(limit);
        const auto response = get_now(client().with_body_limit(limit), url("/manifest.json"), {});
        EXPECT_EQ(response.has_value(), read);
        if (!response) {
            EXPECT_EQ(response.error().kind, HttpErrorKind::body);
            EXPECT_EQ(response.error().message,
                      "request or response body error for url (" + url("/manifest.json") + ")");
        }
    }
}

TEST_F(HttpClientTest, StreamsTheBodyAfterTheHead) {
    std::vector<std::string> events;
    const auto head = stream_now(
        client(), url("/manifest.json"), {},
        [&events](const HttpResponseHead& received) {
            events.push_back("head " + std::to_string(received.status));
            return true;
        },
        [&events](std::string_view chunk) {
            events.push_back(std::string(chunk));
            return true;
        });
    ASSERT_TRUE(head.has_value()) << head.error().message;
    // The head handler runs before any chunk, and the served body arrives here as one chunk.
    EXPECT_EQ(events, (std::vector<std::string>{"head 200", R"({"version":"4.2.0"})"}));
    // The lookup matches the lower-case name whatever case the server used.
    EXPECT_EQ(find_header(head->headers, "content-type"), "application/json");
}

TEST_F(HttpClientTest, AHeadHandlerCanLeaveTheBodyUnread) {
    bool body_read = false;
    // A head handler returning false still yields a successful result with the status, but no
    // chunk is ever handed over.
    const auto head = stream_now(
        client(), url("/manifest.json"), {}, [](const HttpResponseHead&) { return false; },
        [&body_read](std::string_view) {
            body_read = true;
            return true;
        });
    ASSERT_TRUE(head.has_value()) << head.error().message;
    EXPECT_EQ(head->status, 200);
    EXPECT_FALSE(body_read);
}

TEST_F(HttpClientTest, AChunkHandlerCanStopTheTransfer) {
    const std::string body(3 * 16384, 'b');
    site.serve_in_pieces("/pieces", body, {16384, 16384, 16384});
    std::vector<std::size_t> chunks;
    // Returning false from the first chunk stops the transfer: the site serves three 16384-byte
    // pieces, yet only one chunk arrives and the result still counts as success.
    const auto head = stream_now(client(), url("/pieces"), {}, nullptr, [&chunks](std::string_view chunk) {
        chunks.push_back(chunk.size());
        return false;
    });
    ASSERT_TRUE(head.has_value()) << head.error().message;
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(chunks.size(), 1U);
}

// libcurl refuses a head past its own bound once the request has gone out.
TEST_F(HttpClientTest, AnOversizedResponseHeaderFailsWithTheSendingText) {
    site.server().Get("/huge-header", [](const httplib::Request&, httplib::Response& response) {
        // A 1<<20 byte (1,048,576) header value, sent to exceed what libcurl accepts for a
        // response head.
        response.set_header("X-Filler", std::string(std::size_t{1} << 20, 'h'));
        response.set_content(R"({"version":"4.2.0"})", "application/json");
    });
    const auto response = get_now(client(), url("/huge-header"), {});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, HttpErrorKind::request);
    EXPECT_EQ(response.error().message, "error sending request for url (" + url("/huge-header") + ")");
}

TEST_F(HttpClientTest, ProxiesFromTheEnvironmentApply) {
    // The proxy named cannot be reached, so only a bypassed request gets through.
    const std::string dead_proxy = "http://127.71.83.1:1";
    struct Case {
        korvessa::testing::EnvironmentTable environment;
        bool reaches_site;
    };
    const Case cases[] = {
        {{{"HTTPS_PROXY", dead_proxy}}, false},
        {{{"ALL_PROXY", dead_proxy}}, false},
        {{{"https_proxy", dead_proxy}}, false},
        {{{"HTTP_PROXY", dead_proxy}}, true},
        {{{"HTTPS_PROXY", dead_proxy}, {"NO_PROXY", KORVESSA_TEST_HOST}}, true},
    };
    for (const auto& [environment, reaches_site] : cases) {
        // Labels the case by its first variable's name, marking the one case that adds NO_PROXY as
        // a second entry.
        SCOPED_TRACE(environment.begin()->first + (environment.size() > 1 ? " with NO_PROXY" : ""));
        const auto response = get_now(client(environment), url("/manifest.json"), {});
        EXPECT_EQ(response.has_value(), reaches_site);
        if (!response) {
            EXPECT_EQ(response.error().message,
                      "error sending request for url (" + url("/manifest.json") + ")");
        }
    }
}

TEST(HttpClient, UnreachableHostFailsWithTheSendingText) {
    // Port 1 on the test host is used as an address where the connection fails, giving a request
    // error rather than a redirect or body error.
    const std::string url = std::string("https://") + KORVESSA_TEST_HOST + ":1/desktop/updates/latest.json";
    const TransferEngine engine;
    const auto response = get_now(HttpClient(engine, options_with()), url, {});
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind, HttpErrorKind::request);
    EXPECT_EQ(response.error().message, "error sending request for url (" + url + ")");
}

// A stopped engine ends what it was running and refuses what comes after.
TEST(HttpClient, AnEngineThatStopsEndsItsTransfers) {
    using namespace std::chrono_literals;
    korvessa::testing::SilentServer silent;
    const auto url = silent.origin() + "/desktop/updates/latest.json";
    // The engine lives in an optional so it can be destroyed while a request is still waiting.
    std::optional<TransferEngine> engine(std::in_place);
    const HttpClient client(*engine, options_with());
    std::optional<HttpResult<Fetched>> held;
    // get_now blocks until the request ends, so it runs on its own thread while this one stops the
    // engine.
    std::thread waiting([&] { held = get_now(client, url, {}); });
    // Waiting for the accepted connection ensures the engine stops in the middle of a transfer,
    // not before it began.
    ASSERT_TRUE(korvessa::testing::poll_until([&] { return silent.accepted() == 1; }, 30s));
    engine.reset();
    waiting.join();
    ASSERT_TRUE(held.has_value());
    ASSERT_FALSE(held->has_value());
    EXPECT_EQ(held->error().message, "error sending request for url (" + url + ")");

    // Both the copied client of the stopped engine and a default-made client refuse at once with
    // the builder error, without any network attempt.
    for (const auto& refusing : {client, HttpClient()}) {
        const auto refused = get_now(refusing, url, {});
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind, HttpErrorKind::builder);
        EXPECT_EQ(refused.error().message, "builder error");
    }
}

TEST(HttpClient, ChecksTheCertificateAndTheHostName) {
    struct Case {
        std::string name;
        std::string host;  // the site's address, and the URL's host
        bool trust_test_ca;
        bool accepted;
    };
    const Case cases[] = {
        {"TrustedCertificateForTheHost", KORVESSA_TEST_HOST, true, true},
        {"SystemStoreAloneDoesNotKnowTheTestCa", KORVESSA_TEST_HOST, false, false},
        {"CertificateForAnotherHost", "127.0.0.1", true, false},
    };
    for (const auto& [name, host, trust_test_ca, accepted] : cases) {
        SCOPED_TRACE(name);
        // Each case binds its own site to the case's host, so the URL's host and the certificate's
        // name can differ.
        TestSite site(host, 0);
        site.serve("/x", "ok", "text/plain");
        site.start();
        auto options = options_with();
        // Only the case without the test CA clears the extra trusted certificates the options
        // otherwise carry, leaving the system store alone to judge the site.
        if (!trust_test_ca) {
            options.extra_trusted_certificates_pem.clear();
        }
        const TransferEngine engine;
        const auto response = get_now(HttpClient(engine, std::move(options)), site.origin() + "/x", {});
        EXPECT_EQ(response.has_value(), accepted);
        if (!response) {
            EXPECT_EQ(response.error().message, "error sending request for url (" + site.origin() + "/x)");
        }
    }
}

TEST(HttpClient, ABodyThatIsNoJsonFailsToDecode) {
    struct Case {
        std::string body;
        bool decodes;
    };
    const Case cases[] = {{R"({"version":"4.2.0"})", true},
                          {"<!DOCTYPE html><html><body>Not here</body></html>", false},
                          {"", false},
                          {"[1, 2", false},
                          {"null", true},
                          {std::string(64, '[') + std::string(64, ']'), true},
                          {std::string(65, '[') + std::string(65, ']'), false},
                          {"{\"a\":" + std::string(64, '[') + std::string(64, ']') + "}", false},
                          // Brackets inside strings do not nest.
                          {"[\"" + std::string(100, '[') + "\\\"{\"]", true}};
    for (const auto& [body, decodes] : cases) {
        SCOPED_TRACE(body);
        const auto value = decode_json_body(body);
        EXPECT_EQ(value.has_value(), decodes);
        if (!value) {
            EXPECT_EQ(value.error().kind, HttpErrorKind::decode);
            EXPECT_EQ(value.error().message, "error decoding response body");
        }
    }
}

TEST(HttpClient, FindsHeadersWithoutRegardToCase) {
    const HeaderList headers{{"Content-Type", "a"}, {"content-type", "b"}, {"X", ""}};
    // Lookup ignores case and returns the first match, so "a" wins over the later "b".
    EXPECT_EQ(find_header(headers, "CONTENT-TYPE"), "a");
    // An empty value is found as an empty string, distinct from nullopt, which means the header is
    // absent.
    EXPECT_EQ(find_header(headers, "x"), "");
    EXPECT_EQ(find_header(headers, "Accept"), std::nullopt);
}

}  // namespace
}  // namespace kvshell
