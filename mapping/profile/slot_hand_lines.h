#pragma once
// The lines a player writes into a slot file by hand that every reader passes over: comments
// (starting with "#") and blank lines. A save writes the file anew from the live state; these lines
// come over from the file it replaces, each run of them before the line it stood before.

#include <string>
#include <string_view>

// Whether every reader of a slot file passes over this line (its line feed taken off): such a line
// carries nothing of the mapping, and a save writes it again. The section markers the writers write
// ("# ZDMACRO1", "# ZDSETTINGS2") are the program's own lines, not hand-written ones.
bool is_hand_written_slot_line(std::string_view line);

// composed, a slot file as the writers write it, with the hand-written lines of replaced put back.
// A run of them goes before the line of composed that stands for the line it stood before in
// replaced: a line of the same keyword, of the same name for an element (a macro's name for a step)
// and of the same rank among those, so it stays with its element when others come or go; for an
// element renamed since (in the editor, or by the load for a second menu of one name), the next
// element line after the one answered last, when it is of the same keyword and stands for no other
// line of replaced; when that line is gone, before the next one still there; after the last, at
// the end. Every
// hand-written line is kept, without trailing carriage returns; every line of composed stays as it
// is, in its order. composed comes back unchanged when replaced holds no hand-written line.
std::string keep_hand_written_lines(std::string_view replaced, std::string composed);
