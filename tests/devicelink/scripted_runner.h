#pragma once
// A CommandRunner that records every command line and answers from rules: the first rule whose
// text occurs in the line gives the result; a line no rule matches gets the fallback.
#include <mutex>
#include <string>
#include <vector>

#include "devicelink/command_runner.h"

class ScriptedRunner final : public CommandRunner {
public:
    struct Rule {
        std::string contains;
        CommandResult result;
    };
    std::vector<Rule> rules;
    CommandResult fallback{0, ""};

    void on(std::string contains, int exitCode, std::string output) {
        rules.push_back({std::move(contains), CommandResult{exitCode, std::move(output)}});
    }
    CommandResult run(const std::string& commandLine) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(commandLine);
        for (const Rule& rule : rules) {
            if (commandLine.find(rule.contains) != std::string::npos) return rule.result;
        }
        return fallback;
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};
