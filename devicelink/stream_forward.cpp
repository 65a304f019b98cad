/*
 * Sets up the adb port forward of one stream and words the outcome for the user.
 * prepare_stream_forward locates adb, asks the shared DevicePresence when one is given, then runs
 * its adb commands in order and returns at the first step that decides the outcome. The describe
 * functions build the messages, and a table of words found in adb's output chooses the title and
 * advice for device failures. That same table later tells a refused forward from a device problem,
 * so changing its words changes both the message and forwardRefused.
 */
#include "devicelink/stream_forward.h"

#include <algorithm>
#include <array>

#include "devicelink/adb_target.h"
#include "devicelink/adb_text.h"

namespace {

constexpr std::u16string_view kRawInfo = u"\r\n原始信息：";
// What a forward failure shows when adb printed nothing.
constexpr std::string_view kForwardFailed = "forward failed";

// Rows with fewer than four words leave the remaining slots as empty views. Words must be lower
// case, because they are searched for in lowered text.
struct StateCategory {
    std::array<std::string_view, 4> words;
    std::u16string_view title;
    std::u16string_view advice;
};

// First row with a word found in the lowered adb text wins.
constexpr std::array<StateCategory, 5> kStateCategories{{
    {{"offline"},
     u"设备离线",
     u"\r\n操作：拔插数据线，在手机弹窗点“允许 USB 调试”；仍失败则到开发者选项里“撤销 USB 调试授权”后重连。"},
    {{"unauthorized"},
     u"设备未授权",
     u"\r\n操作：解锁手机，在“允许 USB 调试”弹窗中点允许；没有弹窗时，先撤销 USB 调试授权再拔插数据线。"},
    {{"more than one", "multiple"},
     u"检测到多个设备",
     u"\r\n操作：在设置里选择目标设备，或先拔掉其他手机/模拟器后重试。"},
    {{"unable to connect", "cannot connect", "connection refused", "timed out"},
     u"WiFi ADB 连接失败",
     u"\r\n操作：确认手机和电脑在同一网络，手机端已开启无线调试；不确定时请切回 USB 连接。"},
    {{"no device", "no devices", "not found"},
     u"未检测到设备",
     u"\r\n操作：确认 USB 数据线可传输数据，手机已开启开发者选项和 USB 调试，然后重新连接。"},
}};
constexpr std::u16string_view kNotReadyTitle = u"设备未就绪";
constexpr std::u16string_view kNotReadyAdvice =
    u"\r\n操作：请先确认命令行执行 adb devices 时，目标设备状态显示为 device。";
// The runner's own time limit ended the state check, whatever the words of its text.
constexpr std::u16string_view kNoAnswerTitle = u"设备无响应";
constexpr std::u16string_view kNoAnswerAdvice =
    u"\r\n操作：解锁手机并拔插数据线；仍无响应时执行 adb kill-server 后重新连接，或重启手机。";

// The first row with a word found in adb's text, in any letter case; none for other words.
const StateCategory* state_category(std::string_view adbText) {
    const std::string low = lower_ascii(adbText);
    for (const StateCategory& category : kStateCategories) {
        for (const std::string_view word : category.words) {
            // Searching for an empty view succeeds at position 0, so without this test the unused
            // slots of the first row would make any text count as offline.
            if (!word.empty() && low.find(word) != std::string::npos) return &category;
        }
    }
    return nullptr;
}

// Widens byte by byte, which is right for ASCII only. Text from adb goes through utf8_to_utf16
// instead.
std::u16string ascii_wide(std::string_view text) { return std::u16string(text.begin(), text.end()); }

std::u16string decimal(int value) { return ascii_wide(std::to_string(value)); }

// The label follows "ADB" without a space: the audio stream's gives "ADB音频连接失败：", the screen's
// empty one "ADB连接失败：".
std::u16string starts_with_adb(std::u16string_view label, std::u16string_view rest) {
    std::u16string out = u"ADB";
    out += label;
    out += rest;
    return out;
}

// Failures are recognised and shown by adb's own words, so its error output has to arrive in the
// result too.
std::string with_stderr(std::string line) { return line + std::string(kStderrRedirect); }

std::u16string describe_state(std::u16string_view label, std::u16string_view title, std::u16string_view advice,
                              const std::string& raw, std::string_view serial) {
    std::u16string out = starts_with_adb(label, u"连接失败：");
    out += title;
    out += advice;
    out += std::u16string(kRawInfo) + utf8_to_utf16(raw);
    if (!serial.empty()) out += u"\r\n目标设备：" + utf8_to_utf16(serial);
    return out;
}

}  // namespace

// Serves two cases: a path that cannot be quoted, where kAdbPathHasQuote stands in for adb's
// output, and a failed version run. The raw text and path lines are left out when empty.
std::u16string describe_adb_missing(std::u16string_view label, std::string_view adbOutput,
                                    std::string_view sourceLabel) {
    std::u16string out = starts_with_adb(label, u"连接失败：未找到 adb.exe");
    out += u"\r\n操作：请安装 Android Platform Tools，或把 adb.exe 放到程序目录/加入 PATH。";
    const std::string raw = trim_whitespace(adbOutput);
    if (!raw.empty()) out += std::u16string(kRawInfo) + utf8_to_utf16(raw);
    if (!sourceLabel.empty()) out += u"\r\nADB路径：" + utf8_to_utf16(sourceLabel);
    return out;
}

std::u16string describe_device_state_failure(std::u16string_view label, std::string_view adbOutput,
                                             std::string_view serial) {
    const std::string raw = device_state_text(adbOutput);
    const StateCategory* const category = state_category(raw);
    return describe_state(label, category != nullptr ? category->title : kNotReadyTitle,
                          category != nullptr ? category->advice : kNotReadyAdvice, raw, serial);
}

std::u16string describe_device_no_answer(std::u16string_view label, std::string_view adbOutput,
                                         std::string_view serial) {
    return describe_state(label, kNoAnswerTitle, kNoAnswerAdvice, device_state_text(adbOutput), serial);
}

// noAnswer is tested before any words are looked at: a time-limit text containing "timed out"
// would otherwise match the WiFi row and give the wrong advice.
std::u16string describe_device_failure(std::u16string_view label, const DeviceStateFailure& failure,
                                       std::string_view serial) {
    return failure.noAnswer ? describe_device_no_answer(label, failure.text, serial)
                            : describe_device_state_failure(label, failure.text, serial);
}

std::u16string describe_forward_failure(std::u16string_view label, int port, std::string_view adbOutput) {
    std::string raw = trim_whitespace(adbOutput);
    // prepare_stream_forward has already put in the stream's own fallback, so this one covers
    // other callers that pass blank output.
    if (raw.empty()) raw = std::string(kForwardFailed);
    std::u16string out = starts_with_adb(label, u"连接失败：端口转发失败");
    out += u"\r\n操作：关闭其它占用端口的程序，或执行 adb kill-server 后重新连接；仍失败时请重启手机端投屏服务。";
    out += u"\r\n端口：" + decimal(port);
    out += std::u16string(kRawInfo) + utf8_to_utf16(raw);
    return out;
}

std::u16string describe_adb_connected(std::u16string_view label, int port, std::string_view sourceLabel,
                                      std::string_view serial) {
    std::u16string out = starts_with_adb(label, u"已连接：端口 ") + decimal(port);
    if (!serial.empty()) out += u" | 设备 " + utf8_to_utf16(serial);
    if (!sourceLabel.empty()) out += u" | " + utf8_to_utf16(sourceLabel);
    return out;
}

// Two empty serials compare equal, so a preparation that could choose no device still matches
// while no target is set.
bool forward_serves_target(const StreamForwardResult& result) { return result.serial == get_adb_target_serial(); }

StreamForwardResult prepare_stream_forward(const StreamForwardConfig& stream, AdbLocator& locator,
                                           CommandRunner& runner, const ForwardPreparation& preparation) {
    StreamForwardResult result;
    const AdbLocation adb = locator.locate();
    std::string quotedAdb;
    if (!quote_adb_path(adb.path, quotedAdb)) {
        result.message = describe_adb_missing(stream.label, kAdbPathHasQuote, adb.sourceLabel);
        return result;
    }
    DevicePresence* const presence = preparation.presence;
    const std::atomic<bool>* const cancel = preparation.cancel;
    if (presence != nullptr) {
        const std::string target = get_adb_target_serial();
        // This may run an adb check on the calling thread. With an empty target, a successful
        // check picks a device and remembers it, so the serial is fetched again below rather than
        // taken from `target`.
        const DevicePresence::Answer answer = presence->ask(quotedAdb, target, cancel);
        if (!answer.go) {
            result.serial = target;
            // Whole milliseconds, at least 1, since 0 would mean no wait was given: 100,000,000 ns
            // becomes 100, while 400,000 ns divides to 0 and is raised to 1.
            result.retryAfterMs = std::max<std::int64_t>(1, answer.retryAfterNs / 1'000'000);
            result.message = describe_device_failure(stream.label, answer.failure, target);
            return result;
        }
    }
    // Read once: every command and message of this preparation names the same device, even when
    // a switch changes the target meanwhile.
    result.serial = remembered_or_picked_serial(runner, quotedAdb, cancel);
    const std::string prefix = device_command_prefix(quotedAdb, result.serial);

    const std::string port = std::to_string(stream.port);
    if (!preparation.forwardAlone) {
        const CommandResult version = runner.run(with_stderr(quotedAdb + " version"), normal_command(cancel));
        if (version.exitCode != 0) {
            result.message = describe_adb_missing(stream.label, version.output, adb.sourceLabel);
            return result;
        }
        // The result is not examined; get-state right after shows whether the device can be
        // reached.
        runner.run(with_stderr(quotedAdb + " start-server"), normal_command(cancel));

        const CommandResult state = runner.run(with_stderr(prefix + " get-state"), quick_command(cancel));
        // A missing device is reported to the watch here, but retryAfterMs stays 0. The wait comes
        // from the next call's ask: 300 ms after this report it would answer 700 ms.
        if (!note_device_state(presence, result.serial, state)) {
            result.message = describe_device_failure(stream.label, device_state_failure(state), result.serial);
            return result;
        }
        // Removing a forward that does not exist fails in adb, as on a first run, so this result
        // is ignored.
        runner.run(with_stderr(prefix + " forward --remove tcp:" + port), normal_command(cancel));
    }
    const CommandResult forward =
        runner.run(with_stderr(prefix + " forward tcp:" + port + " localabstract:" + std::string(stream.phoneSocket)),
                   normal_command(cancel));
    if (forward.exitCode != 0) {
        // The fallback fills only the message. The refusal test below reads adb's original output,
        // and blank output matches no row, so it counts as a refusal unless the run was cancelled.
        std::string raw = trim_whitespace(forward.output);
        if (raw.empty()) raw = std::string(stream.forwardFallback);
        result.message = describe_forward_failure(stream.label, stream.port, raw);
        // Words about the device (gone, offline, not answering) are no refusal of the forward:
        // the device check finds out. Any other words are, however they change from try to try.
        result.forwardRefused = forward.end != CommandEnd::Cancelled && state_category(forward.output) == nullptr;
        return result;
    }
    result.ok = true;
    result.message = describe_adb_connected(stream.label, stream.port, adb.sourceLabel, result.serial);
    return result;
}
