#pragma once
// A wave output that records every call and plays blocks only when the test says so.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mirror/wave_out.h"

class FakeWaveOut : public WaveOutDevice {
public:
    // A written block as the output sees it.
    struct BlockState {
        bool done = false;
        int pollsUntilDone = 0;  // held after a reset: done once asked this many times more
    };

    struct Shared {
        std::mutex mutex;
        bool openSucceeds = true;
        bool writeSucceeds = true;
        bool playsAtOnce = false;  // every block is done as soon as it is written
        bool isOpen = false;
        int opens = 0;
        int closes = 0;
        int resets = 0;
        int liveBlocks = 0;  // written and not yet freed
        int maxLiveBlocks = 0;
        bool blockFreedWhileClosed = false;
        // How many blocks at the front a reset leaves held for a moment (as WinMM under Wine
        // does with blocks its output thread is still handing back), and for how many polls.
        int resetHolds = 0;
        int heldPolls = 3;
        bool blockFreedBeforeDone = false;  // a block destroyed before it was done
        std::vector<std::uint32_t> volumeCalls;
        std::vector<std::vector<std::uint8_t>> written;       // bytes of every block written, in order
        std::vector<std::string> calls;                       // "open", "volume", "write", "reset", "free", "close"
        std::deque<std::shared_ptr<BlockState>> pendingDone;  // blocks not yet played

        // Plays up to n pending blocks from the front; returns how many.
        int play(int n) {
            std::lock_guard<std::mutex> lock(mutex);
            int count = 0;
            while (count < n && !pendingDone.empty()) {
                pendingDone.front()->done = true;
                pendingDone.pop_front();
                ++count;
            }
            return count;
        }
        std::size_t pending() {
            std::lock_guard<std::mutex> lock(mutex);
            return pendingDone.size();
        }
    };

    explicit FakeWaveOut(std::shared_ptr<Shared> shared = std::make_shared<Shared>()) : s_(std::move(shared)) {}
    std::shared_ptr<Shared> shared() const { return s_; }

    bool open() override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        s_->calls.push_back("open");
        ++s_->opens;
        s_->isOpen = s_->openSucceeds;
        return s_->openSucceeds;
    }
    void set_volume(std::uint32_t leftRight) override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        s_->calls.push_back("volume");
        s_->volumeCalls.push_back(leftRight);
    }
    std::unique_ptr<WaveOutBlock> write(std::vector<std::uint8_t> pcm) override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        s_->calls.push_back("write");
        if (!s_->writeSucceeds) return nullptr;
        s_->written.push_back(pcm);
        auto done = std::make_shared<BlockState>();
        done->done = s_->playsAtOnce;
        if (!s_->playsAtOnce) s_->pendingDone.push_back(done);
        s_->maxLiveBlocks = std::max(s_->maxLiveBlocks, ++s_->liveBlocks);
        return std::make_unique<Block>(s_, done, std::move(pcm));
    }
    void reset() override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        s_->calls.push_back("reset");
        ++s_->resets;
        int held = 0;
        for (auto& d : s_->pendingDone) {  // handed back unplayed
            if (held++ < s_->resetHolds) d->pollsUntilDone = s_->heldPolls;
            else d->done = true;
        }
        s_->pendingDone.clear();
    }
    void close() override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        s_->calls.push_back("close");
        ++s_->closes;
        s_->isOpen = false;
    }

private:
    class Block : public WaveOutBlock {
    public:
        Block(std::shared_ptr<Shared> s, std::shared_ptr<BlockState> done, std::vector<std::uint8_t> pcm)
            : s_(std::move(s)), done_(std::move(done)), pcm_(std::move(pcm)) {}
        ~Block() override {
            std::lock_guard<std::mutex> lock(s_->mutex);
            s_->calls.push_back("free");
            --s_->liveBlocks;
            if (!s_->isOpen) s_->blockFreedWhileClosed = true;
            if (!done_->done) s_->blockFreedBeforeDone = true;
        }
        bool done() const override {
            std::lock_guard<std::mutex> lock(s_->mutex);
            if (done_->pollsUntilDone > 0 && --done_->pollsUntilDone == 0) done_->done = true;
            return done_->done;
        }
        const std::vector<std::uint8_t>& bytes() const { return pcm_; }

    private:
        std::shared_ptr<Shared> s_;
        std::shared_ptr<BlockState> done_;
        std::vector<std::uint8_t> pcm_;
    };

    std::shared_ptr<Shared> s_;
};
