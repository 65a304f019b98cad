#pragma once
// Runs one command line through the phone's shell and returns everything it printed on standard
// output (empty when the shell or the tool is missing). Tests hand in fakes.
#include <string>

class ShellRunner {
public:
    virtual ~ShellRunner() = default;
    virtual std::string run(const std::string& commandLine) = 0;
};
