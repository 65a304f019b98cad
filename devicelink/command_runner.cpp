/*
 * Holds the platform-independent half of running a command: tidying the command line, choosing a
 * time limit, collecting output and finding the program. The central piece is a loop that drives a
 * child through the ChildOutput interface and follows two separate endings, that of the pipe and
 * that of the process, against one deadline. Because clock, pipe and process all sit behind that
 * interface, the loop holds no platform calls. The path helpers build on each other, so a search
 * accepts only a bare name and only absolute folders.
 */
#include "devicelink/command_runner.h"

#include <algorithm>

std::string strip_stderr_redirect(std::string_view commandLine) {
    // The size test keeps the subtraction from wrapping on short lines. Only a redirect at the
    // very end is removed, and only once.
    if (commandLine.size() >= kStderrRedirect.size() &&
        commandLine.substr(commandLine.size() - kStderrRedirect.size()) == kStderrRedirect) {
        commandLine.remove_suffix(kStderrRedirect.size());
    }
    return std::string(commandLine);
}

int command_time_limit_ms(CommandWait wait, const CommandTimeLimits& limits) {
    return wait == CommandWait::Quick ? limits.quickCommandMs : limits.commandMs;
}

void keep_command_output(std::string& output, std::uint64_t& dropped, const char* bytes, std::size_t count,
                         std::size_t cap) {
    for (std::size_t i = 0; i < count; ++i) {
        // NUL bytes are skipped before the cap is looked at, so they are not counted as dropped
        // either.
        if (bytes[i] == '\0') continue;
        if (output.size() < cap) output.push_back(bytes[i]);
        else ++dropped;
    }
}

ChildOutputEnd read_child_output(ChildOutput& child, std::uint64_t deadlineMs, const std::atomic<bool>* cancel,
                                 CommandResult& result) {
    char buffer[kChildReadChunk];
    bool pipeOpen = true;
    // True while a started read still owns the buffer; no other read may start until wait reports
    // Data or Closed.
    bool pending = false;
    bool exited = false;
    std::uint64_t stopAt = deadlineMs;
    for (;;) {
        if (cancel != nullptr && cancel->load()) return ChildOutputEnd::Cancelled;
        if (exited && !pipeOpen) return ChildOutputEnd::Done;
        const std::uint64_t now = child.now_ms();
        const std::uint64_t limit = pipeOpen ? stopAt : deadlineMs;
        // Once the child has exited, running out of time is still Done, since its exit code is
        // there to fetch; the output may then be incomplete.
        if (now >= limit) return exited ? ChildOutputEnd::Done : ChildOutputEnd::TimedOut;
        std::size_t count = 0;
        if (pipeOpen && !pending) {
            const ChildOutput::Read read = child.start_read(buffer, sizeof(buffer), count);
            if (read == ChildOutput::Read::Data) {
                keep_command_output(result.output, result.droppedOutputBytes, buffer, count);
                // Back to the top rather than straight to another read, so a child that writes
                // without pause cannot outrun the cancel and deadline checks.
                continue;
            }
            if (read == ChildOutput::Read::Closed) {
                pipeOpen = false;
                continue;
            }
            pending = true;
        }
        // At least 1, because now >= limit has already returned.
        std::uint64_t slice = limit - now;
        if (cancel != nullptr && slice > static_cast<std::uint64_t>(kCancelPollMs)) slice = kCancelPollMs;
        if (slice > static_cast<std::uint64_t>(INT32_MAX)) slice = INT32_MAX;
        // An ended child is no longer watched; a repeated ChildEnded would push stopAt out again
        // and the drain might not end.
        switch (child.wait(pipeOpen, !exited, static_cast<int>(slice), count)) {
            case ChildOutput::Wake::Data:
                pending = false;
                keep_command_output(result.output, result.droppedOutputBytes, buffer, count);
                break;
            case ChildOutput::Wake::Closed:
                pending = false;
                pipeOpen = false;
                break;
            case ChildOutput::Wake::ChildEnded:
                exited = true;
                // The drain never extends the deadline: with a deadline of 30000, an exit at 29500
                // gives 30000, not 30500.
                stopAt = std::min(deadlineMs, child.now_ms() + kDrainAfterExitMs);
                break;
            case ChildOutput::Wake::Failed:
                // Give up on the output; the child and the clock are still watched.
                pipeOpen = false;
                break;
            case ChildOutput::Wake::Timeout: break;
        }
    }
}

std::string command_timed_out_text(int limitMs) {
    return std::string(kCommandTimedOutPrefix) + std::to_string(limitMs) +
           " ms; it and every process it started were ended";
}

std::string create_process_failure_text(unsigned long errorCode) {
    return std::string(kCreateProcessFailedPrefix) + std::to_string(errorCode);
}

bool is_bare_program_name(std::string_view program) {
    // The colon is refused as well because "C:adb" names a folder too, the current one of drive C.
    return !program.empty() && program.find_first_of("\\/:") == std::string_view::npos;
}

bool is_absolute_windows_path(std::string_view path) {
    // The separator after the colon is required: "C:tools" depends on the drive's current folder,
    // and "\tools" on the current drive, so neither counts as absolute.
    const bool driveRooted = path.size() >= 3 &&
                             ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                             path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    const bool unc = path.size() >= 3 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
    return driveRooted || unc;
}

std::string find_on_search_path(std::string_view program, std::string_view searchPath,
                                const std::function<bool(const std::string&)>& isFile) {
    if (!is_bare_program_name(program)) return {};
    std::string name(program);
    if (name.find('.') == std::string::npos) name += ".exe";
    std::size_t pos = 0;
    // The last entry sets end to the size and pos to one past it, which stops the loop; an empty
    // search path gets one pass with an empty folder.
    while (pos <= searchPath.size()) {
        std::size_t end = searchPath.find(';', pos);
        if (end == std::string_view::npos) end = searchPath.size();
        std::string folder;
        for (const char c : searchPath.substr(pos, end - pos)) {
            if (c != '"') folder.push_back(c);
        }
        while (!folder.empty() && (folder.back() == ' ' || folder.back() == '\t')) folder.pop_back();
        // Empty entries and "." stop here, as both would mean the current directory. Passing also
        // guarantees at least three characters, so back() below is valid.
        if (is_absolute_windows_path(folder)) {
            if (folder.back() != '\\' && folder.back() != '/') folder.push_back('\\');
            const std::string candidate = folder + name;
            if (isFile(candidate)) return candidate;
        }
        pos = end + 1;
    }
    return {};
}

CommandResult run_captured_command(const std::string& commandLine, const CommandRequest& request) {
    return platform_command_runner().run(commandLine, request);
}
