// The macro and settings section readers take any bytes; what they read is written in a form that
// reads back whole to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mapping/profile/macro_section.h"
#include "mapping/profile/settings_section.h"
#include "mapping/profile/slot_lines.h"

namespace {

bool every_line_fits(const std::string& text, std::size_t buffer) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end - start > buffer - 1) return false;
        start = end + 1;
    }
    return true;
}

// The pet window limits its scale to 0.1..1.0, and the section hands the pet lines to it.
PetSnapshot pet_from(const SettingsSectionResult& r) {
    PetSnapshot pet;
    if (r.petMode) pet.mode = *r.petMode;
    if (r.petX && r.petY) {
        pet.x = *r.petX;
        pet.y = *r.petY;
    }
    if (r.petScale) pet.scale = *r.petScale > 1.0f ? 1.0f : (*r.petScale < 0.1f ? 0.1f : *r.petScale);
    return pet;
}

void check_macros(std::string_view input) {
    const std::string once = write_macro_section_text(read_macro_section_text(input));
    if (!every_line_fits(once, kMacroLineBuffer)) std::abort();  // the writer cuts what is too long
    SlotLineTally tally;
    if (write_macro_section_text(read_macro_section_text(once, &tally)) != once) std::abort();
    if (tally.unreadable_count() != 0) std::abort();  // every line it writes is read whole
}

void check_settings(std::string_view input) {
    SlotSettings first;
    const SettingsSectionResult r1 = read_settings_section_text(first, input);
    const std::string once = write_settings_section_text(first, pet_from(r1));
    SlotSettings second;
    SlotLineTally tally;
    const SettingsSectionResult r2 = read_settings_section_text(second, once, &tally);
    if (!r2.complete) std::abort();                   // the writer always writes a whole "settings2" line
    if (tally.unreadable_count() != 0) std::abort();  // and every other line whole
    // Without a whole line the first read applied no limits; the second one does.
    if (!r1.complete) return;
    if (write_settings_section_text(second, pet_from(r2)) != once) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_macros(input);
    check_settings(input);
    return 0;
}
