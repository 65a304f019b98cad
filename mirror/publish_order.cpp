/*
 * Compares generation before ordinal, without locking of its own.
 */
#include "mirror/publish_order.h"

bool PublishOrder::admit(std::uint64_t generation, std::uint64_t ordinal) {
    if (generation < generation_) return false;
    // Ordinals restart per generation: (3, 1) follows (2, 90).
    if (generation == generation_ && ordinal <= ordinal_) return false;
    generation_ = generation;
    ordinal_ = ordinal;
    return true;
}
