#pragma once
// A CommandRunner that records every command line and answers from rules: the first rule whose
// text occurs in the line gives the result; a line no rule matches gets the fallback.
#include <cstddef>
#include <functional>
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
    // Called with every line before it is answered (outside the runner's lock), e.g. to let a
    // test's clock move on by the time a run takes.
    std::function<void(const std::string&)> onRun;

    void on(std::string contains, int exitCode, std::string output) {
        rules.push_back({std::move(contains), CommandResult{exitCode, std::move(output)}});
    }
    // A run of the line that the time limit ended.
    void times_out(std::string contains) {
        rules.push_back({std::move(contains), CommandResult{-1, command_timed_out_text(5000), CommandEnd::TimedOut}});
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // How many recorded lines hold the text.
    std::size_t runs_containing(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t n = 0;
        for (const std::string& line : lines_) n += line.find(text) != std::string::npos;
        return n;
    }
    // How long each recorded line was asked to run, in the order of lines().
    std::vector<CommandWait> waits() {
        std::lock_guard<std::mutex> lock(mutex_);
        return waits_;
    }

private:
    CommandResult execute(const std::string& commandLine, const CommandRequest& request) override {
        if (onRun) onRun(commandLine);
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(commandLine);
        waits_.push_back(request.wait);
        for (const Rule& rule : rules) {
            if (commandLine.find(rule.contains) != std::string::npos) return rule.result;
        }
        return fallback;
    }

    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<CommandWait> waits_;
};
