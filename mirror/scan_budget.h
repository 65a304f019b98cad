#pragma once
// What decoding a frame may cost: its JPEGs' scans times their pixels, summed over the JPEGs of the
// frame. Each scan of a JPEG is one more pass of the decoder over the picture's blocks, so this is
// what a frame can hold a decoder for. A whole frame has one JPEG; the parts of a split frame share
// one budget, so a frame cut into parts may cost no more than the same frame sent whole.
#include <atomic>
#include <cstdint>

// As many scans as fit 500 of a 1080 x 2400 phone screen: libjpeg-turbo's own limit of 500 scans
// at the size of the phone; a picture at the frame size limit (64 Mpixel) may have 19 scans, about
// twice the 10 of libjpeg's own progressive script.
inline constexpr std::uint64_t kFrameScanPixels = 500ull * 1080 * 2400;

class ScanBudget {
public:
    explicit ScanBudget(std::uint64_t total = kFrameScanPixels) : left_(total) {}
    ScanBudget(const ScanBudget&) = delete;
    ScanBudget& operator=(const ScanBudget&) = delete;

    // Takes the cost of a JPEG of that many scans and pixels when it fits what is left; false (and
    // nothing taken) when it does not. Safe from several threads at once: of parts decoded together,
    // those that fit are taken, so the frame fails exactly when its parts together cost too much.
    bool take(std::uint64_t scans, std::uint64_t pixels) {
        std::uint64_t left = left_.load();
        for (;;) {
            // Divided, not multiplied: a JPEG's scans times its pixels can exceed 64 bits.
            if (pixels == 0 || scans > left / pixels) return false;
            if (left_.compare_exchange_weak(left, left - scans * pixels)) return true;
        }
    }
    std::uint64_t left() const { return left_.load(); }

private:
    std::atomic<std::uint64_t> left_;
};
