/*
 * Treats reads as streaming once two arrive less than one window apart.
 */
#include "daemon/busy_read_window.h"

void BusyReadWindow::on_data(std::int64_t nowNs) {
    streaming_ = seenData_ && nowNs - lastDataNs_ < windowNs_;
    seenData_ = true;
    lastDataNs_ = nowNs;
}

bool BusyReadWindow::keep_reading(std::int64_t nowNs) const { return streaming_ && nowNs - lastDataNs_ < windowNs_; }
