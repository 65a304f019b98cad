// The win64 receiver over Winsock against phonesim running natively beside Wine (ports handed in
// by run_receiver_under_wine.py).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "mirror/screen_receiver.h"

namespace {

using namespace std::chrono_literals;

int port_from(const char* name) {
    const char* text = std::getenv(name);
    if (!text) return 0;
    int value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9' || value > 65535) return 0;
        value = value * 10 + (*c - '0');
    }
    return value <= 65535 ? value : 0;
}

template <typename Predicate>
bool wait_until(Predicate predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return predicate();
}

std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST(ScreenReceiverUnderWine, WholeFramesThenReconnectAfterAMalformedPart) {
    const int port = port_from("PHONESIM_WHOLE_PORT");
    if (port == 0) GTEST_SKIP() << "PHONESIM_WHOLE_PORT not set";
    SharedViewState shared;
    Receiver receiver(shared, "127.0.0.1", port, nullptr);
    receiver.start();
    std::uint64_t last = 0;
    FrameRecord record;
    ASSERT_TRUE(wait_until([&] { return shared.take(FrameSlot::Main, last, record); }, 20s))
        << narrow(shared.status_text());
    EXPECT_EQ(record.width, 360);
    EXPECT_EQ(record.height, 640);
    ASSERT_TRUE(record.pixels);
    EXPECT_EQ(record.pixels->size(), 360u * 640u * 4u);
    EXPECT_EQ(record.parts, 1);
    // The malformed part ends the first connection. Its "disconnected" status lasts only the
    // second before the next attempt, which a loaded machine can let pass unseen; the generation
    // it leaves behind stays.
    const auto generation = [&] {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        return shared.generation;
    };
    ASSERT_TRUE(wait_until([&] { return generation() >= 1; }, 20s)) << narrow(shared.status_text());
    ASSERT_TRUE(wait_until([&] { return shared.status_text().rfind(u"connected direct tcp", 0) == 0; }, 20s));
    const std::uint64_t before = last;
    EXPECT_TRUE(wait_until([&] { return shared.take(FrameSlot::Main, last, record) && last > before; }, 20s));
    const auto start = std::chrono::steady_clock::now();
    receiver.stop();
    // About a second on an idle machine; the bound only tells a stop that ends the read from one
    // that waits for the peer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(ScreenReceiverUnderWine, ScaledTilesWithSkipPartsArePublished) {
    const int port = port_from("PHONESIM_SPLIT_PORT");
    if (port == 0) GTEST_SKIP() << "PHONESIM_SPLIT_PORT not set";
    SharedViewState shared;
    Receiver receiver(shared, "127.0.0.1", port, nullptr);
    receiver.start();
    std::uint64_t last = 0;
    int pictures = 0;
    FrameRecord record;
    ASSERT_TRUE(wait_until(
        [&] {
            while (shared.take(FrameSlot::Main, last, record)) ++pictures;
            return pictures >= 30;
        },
        30s))
        << narrow(shared.status_text());
    EXPECT_EQ(record.parts, 12);
    EXPECT_EQ(record.width, 480);
    EXPECT_NE(shared.status_text(), kStatusSplitPartFailed);
    {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        EXPECT_EQ(shared.splitEntryCount, 12);
        EXPECT_EQ(shared.senderPartCount, 8);
    }
    receiver.stop();
}

}  // namespace
