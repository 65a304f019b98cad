#pragma once
// Text routines shared by the adb front end: trimming adb's output, decoding it for the user,
// a lower-cased searchable copy, and quoting one command-line argument.
#include <string>
#include <string_view>

#include "app/shared/utf_text.h"  // utf8_to_utf16, utf16_to_utf8

// The text without spaces, tabs, carriage returns and line feeds at either end.
std::string trim_whitespace(std::string_view text);

// Same length as the input: 32..126 lower-cased (only A-Z change), everything else a space, so
// English words can be searched for regardless of case and line breaks.
std::string to_lower_printable_ascii(std::u16string_view text);

// ASCII letters lowered byte by byte, everything else unchanged.
std::string lower_ascii(std::string_view text);

// The argument as exactly one double-quoted argument under the platform's command-line splitting
// rules (CommandLineToArgvW and the C runtime's): inner quotes escaped, backslash runs before a
// quote or the end doubled.
std::string quote_command_arg(std::string_view argument);

// The program token of a command line as the platform splits it: a quoted first token up to
// its closing quote, else up to the first space or tab.
std::string command_line_program(std::string_view commandLine);
