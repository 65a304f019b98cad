/*
 * Hands pictures and status text between threads under frameMutex. A publish overwrites a picture
 * nobody took, so a slow presenter skips to the newest one instead of building a queue.
 */
#include "app/shared/shared_view_state.h"

#include <utility>

#include "app/shared/monotonic_clock.h"

void SharedViewState::publish(FrameSlot slot, FrameRecord&& record) {
    {
        std::lock_guard<std::mutex> lock(frameMutex);
        slot_record_locked(slot) = std::move(record);
        slot_fresh_locked(slot) = true;
    }
    if (slot == FrameSlot::Main) mainPublishedNs = monotonic_ns();
    // Signalled after the lock is released, so the woken thread does not block on it at once.
    signal_frame_ready();
}

bool SharedViewState::take(FrameSlot slot, std::uint64_t& lastTakenSequence, FrameRecord& out) {
    std::lock_guard<std::mutex> lock(frameMutex);
    bool& fresh = slot_fresh_locked(slot);
    FrameRecord& record = slot_record_locked(slot);
    if (!fresh || record.sequence == lastTakenSequence) return false;
    lastTakenSequence = record.sequence;
    out = std::move(record);
    // Moving copies plain numbers such as sequence, so the slot is reset explicitly to read as
    // empty.
    record = FrameRecord{};
    fresh = false;
    return true;
}

void SharedViewState::clear(FrameSlot slot) {
    std::lock_guard<std::mutex> lock(frameMutex);
    slot_record_locked(slot) = FrameRecord{};
    slot_fresh_locked(slot) = false;
}

void SharedViewState::set_status_text(std::u16string text, StatusRepeat repeat) {
    // Taken before frameMutex; callers must hold neither, as both are non-recursive.
    std::lock_guard<std::mutex> order(statusLineMutex_);
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(frameMutex);
        changed = statusText != text;
        if (changed) statusText = text;
    }
    if (statusLines != nullptr && (changed || repeat == StatusRepeat::Written)) statusLines->write(text);
}

std::u16string SharedViewState::status_text() {
    std::lock_guard<std::mutex> lock(frameMutex);
    return statusText;
}
