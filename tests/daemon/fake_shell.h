#pragma once
// A shell runner that answers from a table and remembers what it was asked.
#include <map>
#include <string>
#include <vector>

#include "daemon/shell_runner.h"

class FakeShell : public ShellRunner {
public:
    std::string run(const std::string& commandLine) override {
        commands.push_back(commandLine);
        auto it = outputs.find(commandLine);
        return it == outputs.end() ? std::string() : it->second;
    }
    std::map<std::string, std::string> outputs;
    std::vector<std::string> commands;
};
