#include "mirror/scan_budget.h"

bool ScanBudget::take(std::uint64_t scans, std::uint64_t pixels) {
    std::uint64_t left = left_.load();
    for (;;) {
        // Divided, not multiplied: a JPEG's scans times its pixels can exceed 64 bits.
        if (pixels == 0 || scans > left / pixels) return false;
        if (left_.compare_exchange_weak(left, left - scans * pixels)) return true;
    }
}
