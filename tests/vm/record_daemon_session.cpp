// Writes the recorded direct-touch session to a file: run it after a deliberate change of what
// the daemon client writes, to renew the checked-in recording (the recording test names the path).
#include <cstdio>

#include "tests/vm/recorded_session.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: record_daemon_session OUTPUT  (normally %s)\n", kRecordedSessionFixture);
        return 2;
    }
    const RecordedSession session = record_direct_touch_session();
    if (!session.ok) {
        std::fprintf(stderr, "record_daemon_session: %s\n", session.error.c_str());
        return 1;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(session.bytes.data(), 1, session.bytes.size(), out) == session.bytes.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "record_daemon_session: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%zu bytes, %zu packets written to %s\n", session.bytes.size(), session.bytes.size() / 36, argv[1]);
    return 0;
}
