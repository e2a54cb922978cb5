/*
 * Tests WorkQueue<T>. push appends an item unless a bound is reached or the queue has ended, and
 * pop blocks until it can return the oldest item or nullopt. After close, queued items and later
 * pushes can still be taken until the queue first runs dry, and from then on pushes are refused.
 * stop refuses pushes at once and makes pop return nullopt while items are still queued, and those
 * items are destroyed with the queue. Either way of ending wakes every consumer blocked in pop.
 */
#include "support/work_queue.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace korvessa {
namespace {

// Pops until nullopt, so the queue must already be closed or stopped, or the last pop would block
// for ever.
template <class T>
std::vector<T> drain(WorkQueue<T>& queue) {
    std::vector<T> taken;
    while (auto item = queue.pop()) {
        taken.push_back(std::move(*item));
    }
    return taken;
}

// A bound of n accepts the first n pushes and refuses the rest by returning false, and nullopt
// means no bound. Bound 0 refuses every push.
TEST(WorkQueue, BoundRefusesWhatGoesBeyondItAndTheAcceptedComeOutInOrder) {
    const struct {
        std::optional<std::size_t> bound;
        std::string accepted;  // one mark per push of 1…5
        std::vector<int> taken;
    } cases[] = {
        {std::nullopt, "yyyyy", {1, 2, 3, 4, 5}},
        {0, "-----", {}},
        {1, "y----", {1}},
        {3, "yyy--", {1, 2, 3}},
        {5, "yyyyy", {1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound ? std::to_string(*c.bound) : "unbounded");
        WorkQueue<int> queue(c.bound);
        std::string accepted;
        for (int i = 1; i <= 5; ++i) {
            accepted += queue.push(i) ? 'y' : '-';
        }
        queue.close();
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(drain(queue), c.taken);
    }
}

// The bound counts the items held now, not the pushes made, so after one pop a further push fits
// again.
TEST(WorkQueue, ATakenItemMakesRoomAgain) {
    WorkQueue<int> queue(2);
    ASSERT_TRUE(queue.push(1));
    ASSERT_TRUE(queue.push(2));
    EXPECT_FALSE(queue.push(3));
    EXPECT_EQ(queue.pop(), 1);
    EXPECT_TRUE(queue.push(4));
    queue.close();
    EXPECT_EQ(drain(queue), (std::vector{2, 4}));
}

// After stop, pop gives nothing, yet the queue still holds its copy (count 2). The copy goes only
// when the queue is destroyed (count 1).
TEST(WorkQueue, StopLeavesTheQueuedItemsUnrunAndRefusesMore) {
    const auto held = std::make_shared<int>(7);
    {
        WorkQueue<std::shared_ptr<int>> queue;
        ASSERT_TRUE(queue.push(held));
        queue.stop();
        EXPECT_EQ(queue.pop(), std::nullopt);
        EXPECT_FALSE(queue.push(held));
        EXPECT_EQ(held.use_count(), 2);
    }
    // What was left queued goes with the queue.
    EXPECT_EQ(held.use_count(), 1);
}

// Move-only items work, and a push after close is accepted while item 1 is still queued.
TEST(WorkQueue, AClosedQueueStillTakesItemsUntilItIsEmpty) {
    WorkQueue<std::unique_ptr<int>> queue;
    ASSERT_TRUE(queue.push(std::make_unique<int>(1)));
    queue.close();
    EXPECT_TRUE(queue.push(std::make_unique<int>(2)));
    std::vector<int> taken;
    for (const auto& item : drain(queue)) {
        taken.push_back(*item);
    }
    EXPECT_EQ(taken, (std::vector{1, 2}));
    EXPECT_EQ(queue.pop(), std::nullopt);
}

// Once a closed queue has run dry its consumers may be gone: what came then would never be taken.
TEST(WorkQueue, AClosedQueueThatRanDryRefusesMore) {
    const auto held = std::make_shared<int>(7);
    for (const bool had_items : {false, true}) {
        SCOPED_TRACE(had_items ? "emptied after the close" : "empty at the close");
        WorkQueue<std::shared_ptr<int>> queue;
        if (had_items) {
            ASSERT_TRUE(queue.push(held));
        }
        queue.close();
        EXPECT_EQ(drain(queue).size(), had_items ? 1U : 0U);
        EXPECT_FALSE(queue.push(held));
        // A count of 1 shows that a refused push keeps no copy of its argument.
        EXPECT_EQ(held.use_count(), 1) << "the refused item was kept";
    }
}

// Three consumers may already be blocked in pop when the queue ends, or may reach pop only
// afterwards. Either way each must get nullopt.
TEST(WorkQueue, EndingWakesEveryWaitingConsumer) {
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "close");
        WorkQueue<int> queue;
        // The results start at 0 rather than nullopt, so a consumer that never stored its result
        // would fail the check.
        std::array<std::optional<int>, 3> results{0, 0, 0};
        std::vector<std::thread> consumers;
        for (auto& result : results) {
            consumers.emplace_back([&queue, &result] { result = queue.pop(); });
        }
        stop ? queue.stop() : queue.close();
        for (auto& consumer : consumers) {
            consumer.join();
        }
        for (const auto& result : results) {
            EXPECT_EQ(result, std::nullopt);
        }
    }
}

// Three producers push 2000 items each while three consumers drain the one unbounded queue. Within
// each consumer's take, every producer's indices must rise. All takes together, once sorted, must
// equal the 6000 items sent, so none is lost or taken twice.
TEST(WorkQueue, EveryItemReachesOneConsumerAndEachProducersItemsStayInOrder) {
    constexpr std::size_t producers = 3;
    constexpr int per_producer = 2000;
    WorkQueue<std::pair<std::size_t, int>> queue;
    std::array<std::vector<std::pair<std::size_t, int>>, 3> taken;
    std::vector<std::thread> consumers;
    for (auto& mine : taken) {
        consumers.emplace_back([&queue, &mine] {
            while (auto item = queue.pop()) {
                mine.push_back(*item);
            }
        });
    }
    std::vector<std::thread> senders;
    for (std::size_t p = 0; p < producers; ++p) {
        senders.emplace_back([&queue, p] {
            for (int i = 0; i < per_producer; ++i) {
                queue.push({p, i});
            }
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    // The queue is closed only after every producer has joined, so no push meets a closed queue
    // that has run dry.
    queue.close();
    for (auto& consumer : consumers) {
        consumer.join();
    }
    std::vector<std::pair<std::size_t, int>> all;
    for (const auto& mine : taken) {
        std::vector<int> last(producers, -1);
        for (const auto& [producer, index] : mine) {
            EXPECT_GT(index, last[producer]) << "producer " << producer;
            last[producer] = index;
        }
        all.insert(all.end(), mine.begin(), mine.end());
    }
    std::ranges::sort(all);
    std::vector<std::pair<std::size_t, int>> sent;
    for (std::size_t p = 0; p < producers; ++p) {
        for (int i = 0; i < per_producer; ++i) {
            sent.emplace_back(p, i);
        }
    }
    EXPECT_EQ(all, sent);
}

}  // namespace
}  // namespace korvessa
