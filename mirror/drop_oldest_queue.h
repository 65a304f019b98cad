#pragma once
// Hand-over queues that favour the newest work: appending to a full queue first drops the oldest
// entries, so latency stays bounded at the cost of frames.
#include <cstddef>
#include <deque>
#include <utility>

template <typename T>
void push_dropping_oldest(std::deque<T>& queue, T item, std::size_t capacity) {
    while (!queue.empty() && queue.size() >= capacity) queue.pop_front();
    queue.push_back(std::move(item));
}
