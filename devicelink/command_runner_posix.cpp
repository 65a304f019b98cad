// Builds other than Windows start no processes: the runner reports the program as missing, which
// is what every adb caller already handles.
#include "devicelink/command_runner.h"

namespace {
class NoProcessRunner final : public CommandRunner {
private:
    CommandResult execute(const std::string&, const CommandRequest&) override {
        CommandResult result;
        result.output = create_process_failure_text(kErrorFileNotFound);
        result.end = CommandEnd::NotStarted;
        return result;
    }
};
}  // namespace

std::unique_ptr<CommandRunner> make_platform_command_runner(const CommandTimeLimits&) {
    return std::make_unique<NoProcessRunner>();
}

CommandRunner& platform_command_runner() {
    static NoProcessRunner runner;
    return runner;
}
