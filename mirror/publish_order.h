#pragma once
// The order in which the screen receiver's pictures may reach the main slot: the order their
// frames arrived. Whole frames are finished on the decode thread and split frames on the publish
// thread, so at a switch between the two an older frame can be finished after a newer one; that
// older frame is dropped instead of replacing the newer picture.
#include <cstdint>

class PublishOrder {
public:
    // True when the frame (its connection's generation and its arrival position within that
    // connection) came after every frame admitted so far; it then becomes the newest.
    bool admit(std::uint64_t generation, std::uint64_t ordinal);

private:
    std::uint64_t generation_ = 0;
    std::uint64_t ordinal_ = 0;
};
