#include "shell/net/curl_transfer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "harness/fake_environment.hpp"
#include "harness/run_blocking.hpp"
#include "harness/test_site.hpp"

namespace kvshell {
namespace {

using korvessa::testing::TestSite;

HttpClientOptions test_options() {
    HttpClientOptions options;
    options.environment = korvessa::testing::fake_environment({});
    return options;
}

Async<HttpBatch> take_batch(CurlTransfer& transfer) {
    HttpBatch batch;
    co_await transfer.next_events(batch);
    co_return batch;
}

// The body's chunks as libcurl would hand them over while the task takes
// nothing: the transfer holds back what it cannot queue.
TEST(CurlTransfer, TinyChunksQueueNoMoreEventsThanTheLimit) {
    struct Case {
        std::size_t chunk;
        std::size_t most_events;  // the head's event besides the chunks'
        std::size_t most_bytes;
    };
    const Case cases[] = {
        {1, CurlTransfer::behind_events_limit, CurlTransfer::behind_events_limit},
        {100, CurlTransfer::behind_events_limit, 100 * CurlTransfer::behind_events_limit},
        {16384, CurlTransfer::behind_bytes_limit / 16384 + 1, CurlTransfer::behind_bytes_limit + 16384},
    };
    for (const auto& [chunk, most_events, most_bytes] : cases) {
        SCOPED_TRACE(chunk);
        // Never started: this thread plays the network thread.
        auto created = CurlTransfer::create("https://updates.example/payload", {}, test_options(),
                                            TransferEngine::Handle());
        ASSERT_TRUE(created.has_value());
        auto& transfer = **created;
        const std::string piece(chunk, 'Z');
        std::size_t taken = 0;
        // Far more than the limits allow; a transfer without a bound takes them all.
        for (int offered = 0; offered < 1'000'000; ++offered) {
            const auto answer = transfer.body_chunk(piece);
            if (answer == CURL_WRITEFUNC_PAUSE) {
                break;
            }
            ASSERT_EQ(answer, chunk);
            ++taken;
        }
        const auto batch = korvessa::testing::run_blocking(take_batch(transfer));
        EXPECT_EQ(batch.events.size(), taken + 1);
        EXPECT_LE(batch.events.size(), most_events + 1);
        EXPECT_LE(batch.bytes.size(), most_bytes);
        EXPECT_GT(taken, 0U);
        // Once the task has taken them, the body goes on.
        EXPECT_EQ(transfer.body_chunk(piece), chunk);
    }
}

// Runs a task on this thread through an executor whose posts fail as the
// case says: a failed post throws, as a full runtime queue would.
class FlakyRunner {
public:
    explicit FlakyRunner(std::function<bool(int)> fails) : fails_(std::move(fails)) {}

    template <class T>
    std::optional<T> run(Async<T> task) {
        std::optional<T> result;
        start_detached(record(std::move(task), result),
                       [this](std::function<void()> step) { post(std::move(step)); });
        std::unique_lock lock(mutex_);
        while (!done_) {
            // A safety net only: a stranded task leaves the queue empty for good.
            if (!wake_.wait_for(lock, std::chrono::seconds(60),
                                [this] { return done_ || !steps_.empty(); })) {
                return std::nullopt;
            }
            while (!steps_.empty()) {
                auto step = std::move(steps_.front());
                steps_.pop_front();
                lock.unlock();
                step();
                lock.lock();
            }
        }
        return result;
    }
    int failed_posts() const { return failed_; }

private:
    template <class T>
    Async<void> record(Async<T> task, std::optional<T>& result) {
        result.emplace(co_await std::move(task));
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    void post(std::function<void()> step) {
        std::lock_guard lock(mutex_);
        // The first step is the task's start, which the runner itself posts.
        if (posts_++ > 0 && fails_(posts_)) {
            ++failed_;
            throw std::bad_alloc();
        }
        steps_.push_back(std::move(step));
        wake_.notify_one();
    }

    std::function<bool(int)> fails_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> steps_;
    bool done_ = false;
    int posts_ = 0;
    int failed_ = 0;
};

TEST(CurlTransfer, AResumptionThatCannotBePostedIsPostedAgain) {
    TestSite site(KORVESSA_TEST_HOST, 0);
    const std::string body(3 * 16384 + 5, 'b');
    site.serve_in_pieces("/pieces", body, {16384, 16384, 16384, 5});
    site.server().Get("/missing",
                      [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
    site.start();
    const TransferEngine engine;
    const HttpClient client(engine, test_options());
    struct Case {
        std::string name;
        std::function<bool(int)> fails;
    };
    const Case cases[] = {
        {"every first try", [](int post) { return post % 2 == 0; }},
        {"the first ten", [](int post) { return post <= 11; }},
        {"all but every third", [](int post) { return post % 3 != 0; }},
    };
    for (const auto& [name, fails] : cases) {
        for (const std::string path : {"/pieces", "/missing"}) {
            SCOPED_TRACE(name + " " + path);
            FlakyRunner runner(fails);
            std::string received;
            const auto head =
                runner.run(client.get(site.origin() + path, {}, nullptr, [&received](std::string_view chunk) {
                    received.append(chunk);
                    return true;
                }));
            ASSERT_TRUE(head.has_value()) << "the task was stranded";
            ASSERT_TRUE(head->has_value()) << head->error().message;
            EXPECT_EQ((*head)->status, path == "/pieces" ? 200 : 404);
            if (path == "/pieces") {
                EXPECT_EQ(received, body);
            }
            EXPECT_GT(runner.failed_posts(), 0);
        }
    }
}

}  // namespace
}  // namespace kvshell
