#pragma once
// Runs commands through the phone's shell ("sh -c"), reading their standard output.
#include <string>

#include "daemon/shell_runner.h"

// A tool that has not finished by then (a hung dumpsys or settings) is killed with everything it
// started, and its output counts as none: detection goes on with the next source.
inline constexpr int kShellToolTimeoutMs = 3000;

// /system/bin/sh on a phone, /bin/sh elsewhere.
std::string default_shell_path();

class ShellRunnerPosix : public ShellRunner {
public:
    explicit ShellRunnerPosix(std::string shellPath = default_shell_path(), int timeoutMs = kShellToolTimeoutMs)
        : shellPath_(std::move(shellPath)), timeoutMs_(timeoutMs) {}
    std::string run(const std::string& commandLine) override;

private:
    std::string shellPath_;
    int timeoutMs_;
};
