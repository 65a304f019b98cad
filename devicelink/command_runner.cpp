#include "devicelink/command_runner.h"

std::string strip_stderr_redirect(std::string_view commandLine) {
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
        if (bytes[i] == '\0') continue;
        if (output.size() < cap)
            output.push_back(bytes[i]);
        else
            ++dropped;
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
    return !program.empty() && program.find_first_of("\\/:") == std::string_view::npos;
}

bool is_absolute_windows_path(std::string_view path) {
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
    while (pos <= searchPath.size()) {
        std::size_t end = searchPath.find(';', pos);
        if (end == std::string_view::npos) end = searchPath.size();
        std::string folder;
        for (const char c : searchPath.substr(pos, end - pos)) {
            if (c != '"') folder.push_back(c);
        }
        while (!folder.empty() && (folder.back() == ' ' || folder.back() == '\t')) folder.pop_back();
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

