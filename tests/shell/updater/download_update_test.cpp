/*
 * Checks download_update, which fetches an offered update's payload and hands each chunk's length
 * and the announced length to a step. Once the body is complete it calls an end step, then
 * verifies the minisign signature against the updater's public key and returns the bytes. The
 * DownloadUpdate fixture serves routes on a loopback TestSite, signs with a fresh MinisignSigner,
 * and records what the steps see in Received. The failures covered are a bad status, cut or
 * oversized bodies, a throwing step, an oversized header, a wrong key and no answer. The last test
 * runs two downloads at once on one TransferEngine.
 */
#include "shell/updater/download_update.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness/minisign_signer.hpp"
#include "harness/outcome.hpp"
#include "harness/poll.hpp"
#include "harness/run_blocking.hpp"
#include "harness/test_site.hpp"

namespace kvshell {
namespace {

using korvessa::testing::error_of;

using korvessa::testing::MinisignSigner;
using korvessa::testing::TestSite;

// Starts with "MZ" and continues with letters cycling by position, so payload_of(5) is "MZcde";
// lengths under 2 still give "MZ".
std::string payload_of(std::size_t length) {
    std::string bytes = "MZ";
    while (bytes.size() < length) {
        bytes += static_cast<char>('a' + bytes.size() % 26);
    }
    return bytes;
}

// 16384 + 16384 + 100 = 32868 bytes.
const std::string payload = payload_of(16384 + 16384 + 100);

struct Received {
    std::vector<std::size_t> chunks;
    // One entry per chunk: the announced length passed along with that chunk.
    std::vector<std::optional<std::uint64_t>> content_lengths;
    int ends = 0;
    // The number of chunks seen when the end step ran; stays -1 if it never ran.
    int chunks_before_end = -1;
};

class DownloadUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        korvessa::testing::clear_proxy_environment();
        // The expected chunk lengths in the tests follow these piece sizes.
        site.serve_in_pieces("/payload", payload, {16384, 16384, 100});
        site.server().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("not here", "text/plain");
        });
        // Promises the whole payload, sends a part and hangs up.
        site.server().Get("/cut", [](const httplib::Request&, httplib::Response& response) {
            // The announced size is 32868, but one 16384-byte write is made before returning
            // false; the cut case expects exactly that one chunk.
            response.set_content_provider(payload.size(), "application/octet-stream",
                                          [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                              sink.write(payload.data(), 16384);
                                              return false;
                                          });
        });
        site.serve_endless("/endless", 1000);
        site.server().Get("/huge-header", [](const httplib::Request&, httplib::Response& response) {
            // A 1 MiB header value.
            response.set_header("X-Filler", std::string(std::size_t{1} << 20, 'h'));
            response.set_content(payload, "application/octet-stream");
        });
        site.start();
    }

    AvailableUpdate update_for(const std::string& path, std::string signature = {}) const {
        AvailableUpdate update;
        update.version = *korvessa::SemVer::parse("4.2.0");
        update.download_url = site.origin() + path;
        // An empty signature means a fresh one over the shared payload with the fixture's key;
        // passing another signature tests verification.
        update.signature = signature.empty() ? signer.sign_base64(payload) : std::move(signature);
        update.updater.pubkey = signer.public_key_base64();
        // The client shares the fixture's engine, a member that outlives each download.
        update.updater.http = kvshell::HttpClient(engine);
        return update;
    }

    // Records every step call into received; size_limit defaults to payload_size_limit.
    Result<std::string> download(const AvailableUpdate& update,
                                 std::uint64_t size_limit = payload_size_limit) {
        return korvessa::testing::run_blocking(download_update(
            update,
            [this](std::size_t length, std::optional<std::uint64_t> content_length) {
                received.chunks.push_back(length);
                received.content_lengths.push_back(content_length);
            },
            [this] {
                ++received.ends;
                // Records how many chunks came before the end step, so a test can tell it ran
                // after all of them.
                received.chunks_before_end = static_cast<int>(received.chunks.size());
            },
            size_limit));
    }

    MinisignSigner signer;
    TransferEngine engine;
    TestSite site{KORVESSA_TEST_HOST, 0};
    Received received;
};

TEST_F(DownloadUpdate, CallsTheStepsPerReceivedChunkThenVerifies) {
    const auto result = download(update_for("/payload"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, payload);
    EXPECT_EQ(received.chunks, (std::vector<std::size_t>{16384, 16384, 100}));
    // Each of the three calls carries the announced 32868.
    EXPECT_EQ(received.content_lengths, std::vector<std::optional<std::uint64_t>>(3, payload.size()));
    EXPECT_EQ(received.ends, 1);
    // The end step ran once, and only after all three chunks.
    EXPECT_EQ(received.chunks_before_end, 3);

    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].headers.find("Accept")->second, "application/octet-stream");
    EXPECT_EQ(requests[0].headers.find("User-Agent")->second, std::string(updater_user_agent));
}

TEST_F(DownloadUpdate, SendsTheUpdatesOwnAccept) {
    auto update = update_for("/payload");
    // The lowercase name still replaces the default Accept rather than adding a second one, as the
    // count checks.
    update.updater.headers = {{"accept", "application/x-msdownload"}};
    ASSERT_TRUE(download(update).has_value());
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].headers.count("Accept"), 1U);
    EXPECT_EQ(requests[0].headers.find("Accept")->second, "application/x-msdownload");
}

// A chunk that cannot be held (here: a step that runs out of memory) fails
// the download with its text; the next download goes through as usual.
TEST_F(DownloadUpdate, AFailedAllocationFailsTheDownloadWithItsText) {
    const auto update = update_for("/payload");
    const auto failed = korvessa::testing::run_blocking(download_update(
        update, [](std::size_t, std::optional<std::uint64_t>) { throw std::bad_alloc(); }, [] {}));
    EXPECT_EQ(error_of(failed), payload_memory_error);
    // A second download on the same fixture succeeding shows the failure left nothing behind that
    // blocks the engine.
    const auto retried = download(update);
    ASSERT_TRUE(retried.has_value()) << retried.error();
    EXPECT_EQ(*retried, payload);
}

TEST_F(DownloadUpdate, FailsWithTheStatusText) {
    EXPECT_EQ(error_of(download(update_for("/missing"))),
              "`Download request failed with status: 404 Not Found`");
    EXPECT_TRUE(received.chunks.empty());
    EXPECT_EQ(received.ends, 0);
}

TEST_F(DownloadUpdate, FailsWithTheClientsMessageWhenTheBodyIsCutOff) {
    EXPECT_EQ(error_of(download(update_for("/cut"))),
              "request or response body error for url (" + site.origin() + "/cut)");
    // The one piece sent arrives before the error, and the end step is never called.
    EXPECT_EQ(received.chunks, std::vector<std::size_t>{16384});
    EXPECT_EQ(received.ends, 0);
}

// The limit holds whether the answer announces its length or not, and a body
// that crosses it is cut before the crossing chunk is taken.
TEST_F(DownloadUpdate, APayloadPastTheSizeLimitFailsWithItsText) {
    struct Case {
        std::string name;
        std::string path;
        std::uint64_t limit;
        bool fits;
        // Bounds the total of chunk lengths handed to the step.
        std::size_t most_received;
    };
    // At 32868 the announced length fits exactly, and at 32867 it is refused before any chunk. On
    // the endless route the totals stay within 32 KiB and within 2500, so the chunk that would
    // cross the limit is never handed on.
    const Case cases[] = {
        {"AnnouncedAtTheLimit", "/payload", payload.size(), true, payload.size()},
        {"AnnouncedPastTheLimit", "/payload", payload.size() - 1, false, 0},
        {"EndlessBody", "/endless", 32 * 1024, false, 32 * 1024},
        {"EndlessBodyUnderAnUnevenLimit", "/endless", 2500, false, 2500},
    };
    for (const auto& [name, path, limit, fits, most_received] : cases) {
        SCOPED_TRACE(name);
        // Reset per case, since received is a fixture member reused across the loop.
        received = {};
        const auto result = download(update_for(path), limit);
        std::size_t total = 0;
        for (const auto length : received.chunks) {
            total += length;
        }
        EXPECT_LE(total, most_received);
        if (fits) {
            EXPECT_EQ(error_of(result), std::nullopt);
            EXPECT_EQ(total, payload.size());
        } else {
            EXPECT_EQ(error_of(result), payload_size_error(limit));
            // A size failure never reaches the end step.
            EXPECT_EQ(received.ends, 0);
        }
    }
}

TEST(PayloadSizeError, NamesTheLimitInItsLargestWholeUnit) {
    // A unit is used only when the limit is a whole number of it: 1536 MiB is 1.5 GiB, so it stays
    // in MiB, and 1536 bytes is 1.5 KiB, so it stays in bytes; payload_size_limit is named "1
    // GiB".
    const std::pair<std::uint64_t, std::string> cases[] = {
        {payload_size_limit, "1 GiB"},
        {std::uint64_t{3} << 30, "3 GiB"},
        {std::uint64_t{1536} << 20, "1536 MiB"},
        {32 * 1024, "32 KiB"},
        {1024, "1 KiB"},
        {1536, "1536 bytes"},
        {1000, "1000 bytes"},
        {0, "0 bytes"},
    };
    for (const auto& [limit, named] : cases) {
        EXPECT_EQ(payload_size_error(limit), "update payload is larger than the limit of " + named);
    }
}

TEST_F(DownloadUpdate, AnOversizedResponseHeaderFailsWithTheSendingText) {
    // The 1 MiB header makes the download fail with the sending text, and no chunk is handed on.
    EXPECT_EQ(error_of(download(update_for("/huge-header"))),
              "error sending request for url (" + site.origin() + "/huge-header)");
    EXPECT_TRUE(received.chunks.empty());
}

TEST_F(DownloadUpdate, VerifiesAfterTheEndStep) {
    const MinisignSigner other;
    EXPECT_EQ(error_of(download(update_for("/payload", other.sign_base64(payload)))),
              "The signature was created with a different key than the one provided");
    // The end step ran once although verification failed, so verification comes after it.
    EXPECT_EQ(received.ends, 1);
}

TEST_F(DownloadUpdate, FailsWithTheClientsMessageWhenNoAnswerComes) {
    auto update = update_for("/payload");
    // The tests expect port 1 on the test host to give the sending text, with the end step never
    // run.
    update.download_url = std::string("https://") + KORVESSA_TEST_HOST + ":1/payload";
    EXPECT_EQ(error_of(download(update)), "error sending request for url (" + update.download_url + ")");
    EXPECT_EQ(received.ends, 0);
}

// Neither answer goes past its first piece before both requests have come in,
// so the two transfers are in flight together.
TEST(DownloadUpdates, TwoAtOnceEachGetTheirOwnPayloadInOrder) {
    korvessa::testing::clear_proxy_environment();
    MinisignSigner signer;
    const TransferEngine engine;
    TestSite site{KORVESSA_TEST_HOST, 0};
    // Counts arrived requests; shared by both handlers and their content providers.
    auto started = std::make_shared<std::atomic<int>>(0);
    // 5 * 16384 + 7 = 81927 and 2 + 4 * 16384 = 65538 bytes, so each is sent as several 16384-byte
    // writes and a shorter or equal last one.
    const std::string payloads[] = {payload_of(5 * 16384 + 7), "MZ" + std::string(4 * 16384, 'b')};
    for (const auto& [path, body] : {std::pair{"/first", payloads[0]}, std::pair{"/second", payloads[1]}}) {
        site.server().Get(path, [started, body](const httplib::Request&, httplib::Response& response) {
            ++*started;
            response.set_content_provider(
                body.size(), "application/octet-stream",
                [started, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // Offset 0 is written at once; every later offset polls up to 10 seconds for
                    // the counter to reach 2.
                    if (offset > 0) {
                        korvessa::testing::poll_until([&] { return *started == 2; },
                                                      std::chrono::seconds(10));
                    }
                    sink.write(body.data() + offset, std::min<std::size_t>(16384, body.size() - offset));
                    // Returning true keeps the provider being called with the next offset until
                    // the announced size is sent.
                    return true;
                });
        });
    }
    site.start();
    struct Run {
        std::vector<std::size_t> chunks;
        // Starts as a failure, so a thread that never assigns its result fails the check.
        Result<std::string> result = fail("not run");
    };
    Run runs[2];
    const std::string signatures[] = {signer.sign_base64(payloads[0]), signer.sign_base64(payloads[1])};
    const auto download_in = [&](int index, const std::string& path) {
        AvailableUpdate update;
        update.version = *korvessa::SemVer::parse("4.2.0");
        update.download_url = site.origin() + path;
        update.signature = signatures[index];
        update.updater.pubkey = signer.public_key_base64();
        update.updater.http = HttpClient(engine);
        // Each thread writes only to its own Run, so the two need no locking.
        auto& run = runs[index];
        run.result = korvessa::testing::run_blocking(download_update(
            update,
            [&run](std::size_t length, std::optional<std::uint64_t>) { run.chunks.push_back(length); },
            [] {}));
    };
    std::thread first(download_in, 0, "/first");
    std::thread second(download_in, 1, "/second");
    first.join();
    second.join();
    // After both joins, each result must be its own payload, and its chunk lengths must add up to
    // that payload's size.
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(runs[index].result.has_value()) << runs[index].result.error();
        EXPECT_EQ(*runs[index].result, payloads[index]);
        std::size_t total = 0;
        for (const auto length : runs[index].chunks) {
            total += length;
        }
        EXPECT_EQ(total, payloads[index].size());
    }
}

}  // namespace
}  // namespace kvshell
