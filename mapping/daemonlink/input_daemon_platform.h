#pragma once
// The two calls of the daemon link that differ between Windows and the host build.
#include <string>
#include <string_view>

// Starts Winsock 2.2 on the first call and remembers the outcome for the life of the process; it
// is never shut down, so the link outlives the start-up routine's own clean-up.
bool input_daemon_socket_startup();

// Bytes in the system's ANSI code page as UTF-16; false when the platform has none or they do
// not convert.
bool ansi_code_page_to_wide(std::string_view bytes, std::u16string& out);
