#pragma once
// Runs commands through the phone's shell ("sh -c"), reading their standard output.
#include <string>

#include "daemon/shell_runner.h"

// /system/bin/sh on a phone, /bin/sh elsewhere.
std::string default_shell_path();

class ShellRunnerPosix : public ShellRunner {
 public:
  explicit ShellRunnerPosix(std::string shellPath = default_shell_path())
      : shellPath_(std::move(shellPath)) {}
  std::string run(const std::string& commandLine) override;

 private:
  std::string shellPath_;
};
