#pragma once
// The "# ZDMACRO1" section of a slot file: one "macro" line per macro followed by its
// "macrostep" lines. Labels and keys use the slot text codec (hex UTF-16, plain int lists).

#include <string>
#include <string_view>
#include <vector>

#include "mapping/profile/mapping_profile.h"

class SlotLineTally;

inline constexpr char kMacroSectionHeader[] = "# ZDMACRO1";

std::string write_macro_section_text(const std::vector<PcMacro>& macros);

// Every complete "macro" line becomes a macro (limits applied); a complete "macrostep" line joins
// the nearest macro above it with exactly its name, else it is dropped. Each macro's steps are
// then renumbered (renumber_macro_steps). A tally learns the lines of this section that were read
// whole (a step without its macro was not).
std::vector<PcMacro> read_macro_section_text(std::string_view text, SlotLineTally* tally = nullptr);
