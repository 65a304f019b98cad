#pragma once
// The profile section of a slot file: the "ZDMAP16" writer and the tolerant reader of every
// version from "ZDMAP1" on. The reader scans the whole text and ignores other sections' lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mapping/profile/mapping_profile.h"

class SlotFileSystem;
class SlotLineTally;

inline constexpr int kProfileFileVersion = 16;
inline constexpr char kProfileErrorOpenFailed[] = "open failed";
inline constexpr char kProfileErrorBadHeader[] = "bad header";

// The lock sensitivities and menu mouse factors of versions 1..12 above 10 become 0.5; else the
// value is limited to 0.1..1.2.
double sensitivity_for_version(double value, int version);

// Parses a whole slot file's text into profile: empties its four lists first (the name stays unless
// a "name" line sets it). False with "bad header" (and the lists empty) when no header line is seen.
// A tally learns the lines of this section that were read whole.
bool read_profile_text(PcMappingProfile& profile, std::string_view text, std::string* error = nullptr,
                       SlotLineTally* tally = nullptr);

// Which lines of the section read_profile_text reads whole, told to the tally the same way, with
// none of the elements kept (each is read, checked and let go). True when a header line is seen.
bool read_profile_lines(std::string_view text, SlotLineTally& tally);

// The newest form of the section, one "\n" per line. Writing stops once the text is longer than
// sizeLimit: a caller with a limit learns no more than that it was passed.
std::string write_profile_text(const PcMappingProfile& profile, std::size_t sizeLimit = SIZE_MAX);

// File forms over the file-system seam. read_profile_file sets "open failed" and leaves the profile
// unchanged when the file cannot be read. write_profile_file replaces the file atomically.
bool read_profile_file(SlotFileSystem& fs, PcMappingProfile& profile, const std::u16string& path,
                       std::string* error = nullptr);
bool write_profile_file(SlotFileSystem& fs, const PcMappingProfile& profile, const std::u16string& path);
