// The profile reader takes any bytes; what it reads, the writer writes in a form that reads back
// whole to the same text (writing is stable after one pass).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mapping/profile/profile_file.h"
#include "mapping/profile/slot_lines.h"

namespace {

bool every_line_fits(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end - start > kProfileLineBuffer - 1) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    PcMappingProfile first;
    if (!read_profile_text(first, input)) return 0;
    const std::string once = write_profile_text(first);
    // The writer cuts what is too long: every line it writes must read back.
    if (!every_line_fits(once)) std::abort();
    // ...whole: no token of it is left over.
    PcMappingProfile second;
    SlotLineTally tally;
    if (!read_profile_text(second, once, nullptr, &tally)) std::abort();
    if (tally.unreadable_count() != 0) std::abort();
    if (write_profile_text(second) != once) std::abort();
    return 0;
}
