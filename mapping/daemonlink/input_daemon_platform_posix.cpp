// The host build has no socket library to start and no ANSI code page.
#include "mapping/daemonlink/input_daemon_platform.h"

bool input_daemon_socket_startup() { return true; }

bool ansi_code_page_to_wide(std::string_view, std::u16string& out) {
    out.clear();
    return false;
}
