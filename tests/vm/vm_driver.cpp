// The real-kernel bench's driver. Booted as /init of a small initramfs it mounts the kernel's
// file systems, loads evdev and uinput, runs tessild against fake touchscreens and fake shell
// tools (and feeds it the desktop client's recorded session unchanged), checks what the kernel
// lets through on /dev/input/eventN, prints one PASS or FAIL line per check and
// "N passed, N failed", and powers the machine off.
// Started as "sh" it is the minimal shell that stands in for the phone's tools where the image
// has no shell of its own. Started with "--portable-checks" it runs the checks that need no
// kernel (for qemu-user).
#include <fcntl.h>
#include <linux/input.h>
#include <linux/reboot.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "daemon/takeover_admission.h"
#include "daemon/takeover_candidate.h"
#include "daemon/touch_writer.h"
#include "daemon/uinput_device.h"
#include "tests/vm/portable_checks.h"
#include "tests/vm/vm_kit.h"

namespace {

// Path inside the initramfs; each group starts its own daemon from it with a socket name of its
// own, apart from group_session, which passes no arguments and so covers the default name, and
// group_flood, which runs twice under one name, one daemon after the other.
const char* const kTessild = "/bin/tessild";
// Sits on the tmpfs that run_as_init mounts at /tmp, so the directory has to be made after that
// mount. Tool answers and the descriptor records of mini_shell both go here.
const char* const kFakeDir = "/tmp/fake";
// Packed by vm_bench.py from tests/fixtures/daemon/recorded_session.bin.
const char* const kRecording = "/replay/recorded_session.bin";
constexpr int kStartMs = 8000;  // start-up on an emulated CPU without KVM
constexpr int kEventMs = 4000;  // polls end as soon as the state is reached

// Reads to the end of the stream instead of asking for a size, which also suits /proc files that
// report a size of 0. A file that is missing gives an empty string, the same as an empty file;
// callers that must tell the difference test for emptiness themselves.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole file, so a tool's new answer leaves nothing of its old one. The stream closes
// when it goes out of scope, so the text is in place before the caller's next step, such as a
// packet that makes the daemon run the tool. A failed write is not reported.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The phone's tools answer from files: "dumpsys window displays" prints /tmp/fake/dumpsys_window_displays.
void set_tool_output(const std::string& command, const std::string& text) {
    // Must turn a command into a file name exactly as mini_shell does: "settings get system
    // user_rotation" becomes settings_get_system_user_rotation. If the two differ, the tool prints
    // nothing and the daemon sees no answer.
    std::string file = command;
    for (char& c : file) {
        if (c == ' ') c = '_';
    }
    write_file(std::string(kFakeDir) + "/" + file, text);
}

// Answers outlive the group that set them, so a group that needs silent tools, or none but its own
// answers, calls this first. A tool added to the bench needs its file name in this list, or its
// last answer leaks into later groups. Files that do not exist are passed over.
void clear_tool_outputs() {
    for (const char* f : {"wm_size", "dumpsys_input", "dumpsys_display", "dumpsys_window_displays", "dumpsys_window",
                          "cmd_display_get-user-rotation", "settings_get_system_user_rotation"}) {
        ::unlink((std::string(kFakeDir) + "/" + f).c_str());
    }
}

// Accepts the form "sh -c COMMAND" and returns 2 for anything else. The command is not run: it is
// turned into a file name whose contents are printed. With "dumpsys input 2>/dev/null" the
// redirection is cut off, the descriptors go to fds_dumpsys and the answer comes from
// dumpsys_input. A command without an answer file prints nothing and still returns 0.
int mini_shell(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "-c") != 0) return 2;
    std::string command = argv[2];
    const std::string quiet = " 2>/dev/null";
    // Cuts the redirection at the end of the command alone; left in place it would become part of
    // the file name and the answer would not be found.
    if (command.size() >= quiet.size() && command.compare(command.size() - quiet.size(), quiet.size(), quiet) == 0) {
        command.resize(command.size() - quiet.size());
    }
    // Leave a record of the descriptors this tool inherited, as the busybox tools do.
    std::string fds;
    // Descriptors that are not open make readlink fail and are left out, so the record lists what
    // is open, up to number 255. The buffer is zeroed and one byte is held back because readlink
    // writes no terminator.
    for (int fd = 0; fd < 256; ++fd) {
        char target[256] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        if (::readlink(link.c_str(), target, sizeof target - 1) > 0) fds += std::to_string(fd) + " -> " + target + "\n";
    }
    // Named by the first word, so every dumpsys call writes the same file and the last one wins.
    // It must come before the spaces are replaced, since the first word is found by its space;
    // without a space the whole command is the name.
    write_file(std::string(kFakeDir) + "/fds_" + command.substr(0, command.find(' ')), fds);
    for (char& c : command) {
        if (c == ' ') c = '_';
    }
    const std::string text = read_file(std::string(kFakeDir) + "/" + command);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

// Loads through an open descriptor, so the kernel reads the file itself. A module that is already
// there counts as loaded. False means that the file did not open or the kernel refused it.
bool load_module(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const long rc = syscall(SYS_finit_module, fd, "", 0);
    // Kept before close, which may change errno and so hide an EEXIST.
    const int err = errno;
    ::close(fd);
    return rc == 0 || err == EEXIST;
}

// Bit n sits in byte n / 8 at position n % 8: BTN_TOUCH, 330, is bit 2 of byte 41. The kernel
// fills these masks as an array of longs, so reading them bytewise relies on a little-endian
// machine. The caller's array must reach the bit asked for.
bool test_bit(const unsigned char* bits, unsigned bit) { return (bits[bit / 8] >> (bit % 8)) & 1; }

// Takes bools and small integers too, by widening: a true flag prints as 1 in the failure texts.
std::string show(long v) { return std::to_string(v); }

std::string slot_text(const EvdevWatcher& w, int slot) {
    const SlotState& s = w.slots[static_cast<std::size_t>(slot)];
    return "slot " + show(slot) + " id=" + show(s.trackingId) + " x=" + show(s.x) + " y=" + show(s.y);
}

// The tracking id is tested along with the position because a lifted slot keeps its last
// coordinates in the kernel; position alone would match a finger that is gone.
bool slot_at(const EvdevWatcher& w, int slot, int x, int y) {
    const SlotState& s = w.slots[static_cast<std::size_t>(slot)];
    return s.trackingId >= 0 && s.x == x && s.y == y;
}

bool slot_up(const EvdevWatcher& w, int slot) { return w.slots[static_cast<std::size_t>(slot)].trackingId == -1; }

// A code without any event so far counts as up. A check for "released" would therefore pass on a
// key that was not pressed at all, which is why the groups first wait for the press and then send
// the release.
int key(const EvdevWatcher& w, int code) {
    auto it = w.keys.find(code);
    return it == w.keys.end() ? 0 : it->second;
}

// The whole READY line, not only its start, has come through the log pipe.
bool wait_ready(DaemonProcess& d) {
    return d.wait_log("tessild: READY", kStartMs) && d.wait_log("mirrorSlots=16..31\n", kEventMs);
}

std::string ready_of(DaemonProcess& d) { return log_line_with(d.log(), "tessild: READY"); }

// Parameters a command does not use stay 0. The command may be a cast value outside the
// enumeration, which group_session uses to send codes the daemon has to ignore.
InputDaemonPacket packet(InputDaemonCommand c, int p0 = 0, int p1 = 0, int p2 = 0, int p3 = 0, int p4 = 0) {
    return make_input_daemon_packet(c, p0, p1, p2, p3, p4);
}

// Finds the device this daemon made (the leftover decoy shares its name, not its vendor).
bool open_tessil_device(Checker& c, EvdevWatcher& w, std::string& path) {
    // The path is empty when no node turned up, and the short circuit then keeps open from being
    // tried. Groups such as group_session stop on false, since their later checks all read through
    // w.
    path = find_event_node("tessil-touch", kTessilIdentity.vendor, 3000);
    return CHECK(c, "device node appears", !path.empty() && w.open(path), "no tessil-touch node");
}

// Asks the kernel through the event node what was registered, instead of trusting the daemon's
// log. The buffers start at zero, so an ioctl that fails reads as "nothing declared" and the
// checks for required bits and ranges fail with it.
void check_identity(Checker& c, int fd) {
    input_id id{};
    ioctl(fd, EVIOCGID, &id);
    // Written as literal numbers and not through kTessilIdentity, which open_tessil_device uses
    // for its search: a changed constant would still find the device there but fails here.
    CHECK(c, "identity bus/vendor/product/version",
          id.bustype == 0x06 && id.vendor == 0x5A44 && id.product == 2 && id.version == 1,
          "got " + show(id.bustype) + "/" + show(id.vendor) + "/" + show(id.product) + "/" + show(id.version));

    // Event type 0 asks for the mask of types instead of the codes of one type. SYN, KEY, REL and
    // ABS are bits 0 to 3, so the first byte in the failure text reads 15 when these four are
    // declared and MSC, bit 4, is not.
    unsigned char ev[8] = {};
    ioctl(fd, EVIOCGBIT(0, sizeof ev), ev);
    CHECK(c, "event types SYN KEY ABS REL",
          test_bit(ev, EV_SYN) && test_bit(ev, EV_KEY) && test_bit(ev, EV_ABS) && test_bit(ev, EV_REL) &&
              !test_bit(ev, EV_MSC) && !test_bit(ev, EV_REP),
          "bits " + show(ev[0]));

    // KEY_MAX is 767, so 767 / 8 + 1 = 96 bytes hold all 768 bits; without the + 1 the last codes
    // would lie past the end.
    unsigned char keys[KEY_MAX / 8 + 1] = {};
    ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys);
    int declared = 0;
    for (unsigned k = 0; k <= KEY_MAX; ++k) declared += test_bit(keys, k);
    bool all = true;
    std::string missing;
    // The count and this loop work together: the count alone would accept 66 wrong keys, the loop
    // alone would accept extra ones. Missing codes are gathered so that one failure line names
    // them all.
    for (std::uint16_t k : device_key_codes()) {
        if (!test_bit(keys, k)) {
            all = false;
            missing += " " + show(k);
        }
    }
    CHECK(c, "exactly the 66 keys", declared == 66 && all, "declared " + show(declared) + ", missing" + missing);

    unsigned char abs[ABS_MAX / 8 + 1] = {};
    ioctl(fd, EVIOCGBIT(EV_ABS, sizeof abs), abs);
    int axes = 0;
    for (unsigned a = 0; a <= ABS_MAX; ++a) axes += test_bit(abs, a);
    // The axes whose ranges are checked add up to the eight: the four in the list below and the
    // single-touch and multitouch X and Y in check_xy_range. An axis added to the device needs
    // this count changed as well as a range.
    CHECK(c, "exactly the 8 axes", axes == 8, "declared " + show(axes));
    struct AxisWant {
        unsigned code;
        int minimum, maximum;
    };
    // These ranges do not depend on the panel. Slots run to 31 because PC touches use 0..15 and
    // mirrored fingers 16..31. An axis that is not declared leaves the zeroed 0..0 and fails, as
    // each wanted maximum is above 0.
    for (const AxisWant& a : {AxisWant{ABS_MT_SLOT, 0, 31}, AxisWant{ABS_MT_TRACKING_ID, 0, 65535},
                              AxisWant{ABS_MT_TOUCH_MAJOR, 0, 255}, AxisWant{ABS_MT_PRESSURE, 0, 1}}) {
        input_absinfo info{};
        ioctl(fd, EVIOCGABS(a.code), &info);
        CHECK(c, "axis " + show(a.code) + " range", info.minimum == a.minimum && info.maximum == a.maximum,
              show(info.minimum) + ".." + show(info.maximum));
    }
    // REL_WHEEL is bit 8 and REL_WHEEL_HI_RES bit 11, so both fall in the second byte, which reads
    // 9 when they are the two set there. REL_X is bit 0 of the first byte and has to stay clear.
    unsigned char rel[2] = {};
    ioctl(fd, EVIOCGBIT(EV_REL, sizeof rel), rel);
    CHECK(c, "wheel and hi-res wheel",
          test_bit(rel, REL_WHEEL) && test_bit(rel, REL_WHEEL_HI_RES) && !test_bit(rel, REL_X),
          "rel bits " + show(rel[0]) + "," + show(rel[1]));
    // This property marks a device whose touches land where they are made, as on a screen, in
    // contrast to a touchpad that moves a pointer. It is bit 1, so the first byte shows 2 when it
    // is alone.
    unsigned char props[4] = {};
    ioctl(fd, EVIOCGPROP(sizeof props), props);
    CHECK(c, "direct property", test_bit(props, INPUT_PROP_DIRECT), "props " + show(props[0]));
}

// The single-touch axis and its multitouch twin must share one range, since the daemon reports the
// same contact on both. The limits are inclusive: a panel 1080 units wide is 0..1079.
void check_xy_range(Checker& c, int fd, int xmax, int ymax) {
    for (unsigned code : {unsigned(ABS_X), unsigned(ABS_MT_POSITION_X)}) {
        input_absinfo info{};
        ioctl(fd, EVIOCGABS(code), &info);
        CHECK(c, "x axis " + show(code) + " is 0.." + show(xmax), info.minimum == 0 && info.maximum == xmax,
              show(info.minimum) + ".." + show(info.maximum));
    }
    for (unsigned code : {unsigned(ABS_Y), unsigned(ABS_MT_POSITION_Y)}) {
        input_absinfo info{};
        ioctl(fd, EVIOCGABS(code), &info);
        CHECK(c, "y axis " + show(code) + " is 0.." + show(ymax), info.minimum == 0 && info.maximum == ymax,
              show(info.minimum) + ".." + show(info.maximum));
    }
}

// Sends a wheel step and waits for it: everything sent before it has been handled by then.
bool sentinel(DaemonClient& client, EvdevWatcher& w, int notches) {
    // Clears events already read, so an equal wheel step from earlier cannot end the wait. Events
    // of the packets under test are still unread in the kernel at this point and stay visible to
    // the caller, provided that it does not drain or wait between sending them and calling this.
    // The step must not be 0, because the input core drops a relative event of value 0.
    w.clear_events();
    client.send(packet(InputDaemonCommand::Wheel, notches));
    return w.wait_for(
        [&] {
            for (const input_event& e : w.events) {
                if (e.type == EV_REL && e.code == REL_WHEEL && e.value == notches) return true;
            }
            return false;
        },
        kEventMs);
}

// A client of uid 2000 (not the daemon's) connects, sends a touch on slot 7 and a wheel step, and
// waits for the daemon to close; the child's wait status, exit code 0 when it was closed.
int stranger_session(const std::string& socketName) {
    // A real second process is needed because the uid the daemon sees belongs to the connecting
    // process, and the bench itself must stay root.
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first: once the uid is no longer 0 the process may not change its group
        // any more. Exit code 3 means the identity could not be changed, 4 that there was no
        // connection, 5 that the daemon kept it open.
        if (setgid(2000) != 0 || setuid(2000) != 0) _exit(3);
        DaemonClient stranger;
        if (!stranger.connect(socketName)) _exit(4);
        stranger.send(packet(InputDaemonCommand::TouchDown, 7, 500000, 500000));
        stranger.send(packet(InputDaemonCommand::Wheel, 1));
        // Leaves by _exit and not by return: the child holds copies of the parent's stdio buffers
        // and of its daemon and device objects, and must neither flush the first nor run the
        // destructors of the second.
        _exit(stranger.wait_closed(kEventMs) ? 0 : 5);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The raw wait status, so callers test WIFEXITED before they read the exit code; a child
    // killed by a signal must not pass as code 0.
    return status;
}

// Probe among decoys, identity, and packet scripts against the event stream.
void group_session(Checker& c) {
    c.set_group("session");
    // One touchscreen to be found and four devices to be passed over, one of them with the
    // daemon's own device name. Goodix alone has the range 0..1079 by 0..2399, so the raw field of
    // the READY line also shows which device was taken.
    FakeDevice goodix, leftover, touchpad, virt, pwrkey;
    bool made = goodix.create({"Goodix Capacitive TouchScreen", 0x0416, true, true, false, true, true, 1079, 2399});
    // With &= each device is created even after an earlier one failed, unlike &&, and one check
    // reports the sum.
    made &= leftover.create({"tessil-touch", 0x1111, true, true, true, true, true, 9999, 9999});
    made &= touchpad.create({"Synaptics TM3145", 0x06cb, false, true, true, true, true, 4095, 4095});
    made &= virt.create({"Virtual Touch", 0x2222, true, true, true, true, true, 4095, 4095});
    made &= pwrkey.create({"gpio-keys pwrkey", 0x3333, true, false, true, false, false, 4095, 4095});
    if (!CHECK(c, "fake touchscreens created", made, "uinput refused a fake device")) return;

    // Set before the daemon starts, because the tools are asked during start-up and the READY line
    // already carries their answers.
    set_tool_output("wm size", "Physical size: 1080x2400\n");
    set_tool_output("dumpsys input", "  SurfaceOrientation: 0\n");

    DaemonProcess d;
    CHECK(c, "daemon started", d.start(kTessild, {}), "fork failed");
    if (!CHECK(c, "READY line", wait_ready(d), "log: " + d.log())) return;
    const std::string ready = ready_of(d);
    CHECK(c, "default socket name", log_field(ready, "socket") == "zandrel_tessil", ready);
    CHECK(c, "display from wm size",
          log_field(ready, "display") == "1080x2400" && log_field(ready, "phys") == "1080x2400", ready);
    // The device name holds spaces and log_field ends a value at one, so the field stops at
    // "[Goodix"; the rest of the name is looked for in the whole line.
    CHECK(c, "probe took the only real touchscreen",
          log_field(ready, "touch") == goodix.event_path() + "[Goodix" &&
              ready.find("Capacitive TouchScreen]") != std::string::npos,
          ready + " want " + goodix.event_path());
    CHECK(c, "range from the touchscreen", log_field(ready, "raw") == "(0..1079,0..2399)", ready);
    CHECK(c, "rotation from dumpsys input",
          log_field(ready, "rotation") == "0" && log_field(ready, "detectedRotation") == "0" &&
              log_field(ready, "rotationSource") == "dumpsys-input" && log_field(ready, "mirror") == "0",
          ready);
    CHECK(c, "mirror off line",
          d.log().find("tessild: MIRROR disabled; physical touch input is not grabbed\n") != std::string::npos,
          d.log());

    EvdevWatcher w;
    std::string path;
    if (!open_tessil_device(c, w, path)) return;
    check_identity(c, w.fd());
    check_xy_range(c, w.fd(), 1079, 2399);

    DaemonClient client;
    if (!CHECK(c, "client connects", client.connect("zandrel_tessil"), "connect failed")) return;

    // Coordinates are millionths of the picture, scaled over its last pixel: 1079 * 0.5 *
    // 1079/1080 = 539.0 and 2399 * 0.5 * 2399/2400 = 1199.0. Ids count up from 100, so the first
    // touch after start-up has exactly that one.
    client.send(packet(InputDaemonCommand::TouchDown, 0, 500000, 500000));
    CHECK(c, "down: slot 0 at (539,1199) with id 100",
          w.wait_for([&] { return slot_at(w, 0, 539, 1199) && w.slots[0].trackingId == 100; }, kEventMs),
          slot_text(w, 0));
    // Read without another wait: the buttons and, below, the single-touch axes are expected with
    // the report that pressed the slot, not in a later one.
    CHECK(c, "down: one finger buttons", key(w, BTN_TOUCH) == 1 && key(w, BTN_TOOL_FINGER) == 1,
          "BTN_TOUCH " + show(key(w, BTN_TOUCH)) + " FINGER " + show(key(w, BTN_TOOL_FINGER)));
    CHECK(c, "down: single-touch axes follow", w.absX == 539 && w.absY == 1199, show(w.absX) + "," + show(w.absY));

    // The far corner lands one unit short of the range, 1079 * 1079/1080 = 1078.0 and 2399 *
    // 2399/2400 = 2398.0. The id must stay 100, since a changed id would be a new finger to the
    // phone.
    client.send(packet(InputDaemonCommand::TouchMove, 0, 1000000, 1000000));
    CHECK(c, "move: slot 0 to (1078,2398), same id",
          w.wait_for([&] { return slot_at(w, 0, 1078, 2398) && w.slots[0].trackingId == 100; }, kEventMs),
          slot_text(w, 0));
    // Below 0 is taken as 0 and above 1000000 as 1000000, hence (0,2398). Slot 1 was free, so the
    // move acts as a press and takes the next id, 101.
    client.send(packet(InputDaemonCommand::TouchMove, 1, -5, 1200000));
    CHECK(c, "move on a free slot presses it with a new id (clamped inputs)",
          w.wait_for([&] { return slot_at(w, 1, 0, 2398) && w.slots[1].trackingId == 101; }, kEventMs),
          slot_text(w, 1));
    // The finger-count buttons exclude each other: BTN_TOOL_FINGER has to go out when the second
    // contact turns BTN_TOOL_DOUBLETAP on.
    CHECK(c, "two fingers", key(w, BTN_TOOL_DOUBLETAP) == 1 && key(w, BTN_TOOL_FINGER) == 0,
          "DOUBLETAP " + show(key(w, BTN_TOOL_DOUBLETAP)));
    client.send(packet(InputDaemonCommand::TouchUp, 0));
    client.send(packet(InputDaemonCommand::TouchUp, 1));
    CHECK(c, "up: both lifted, buttons clear",
          w.wait_for([&] { return slot_up(w, 0) && slot_up(w, 1) && key(w, BTN_TOUCH) == 0; }, kEventMs),
          slot_text(w, 0) + "; " + slot_text(w, 1));

    // Each packet here has a valid header and a value just outside what is accepted: PC slots end
    // at 15, and 16 is the first of the mirrored ones. They must be ignored without costing the
    // client its connection, which the wheel step after them proves.
    client.send(packet(InputDaemonCommand::TouchDown, 16, 1, 1));
    client.send(packet(InputDaemonCommand::TouchDown, -1, 1, 1));
    client.send(packet(InputDaemonCommand::Key, 0, 1));
    client.send(packet(InputDaemonCommand::Key, 767, 1));
    client.send(packet(static_cast<InputDaemonCommand>(9), 1));
    client.send(packet(static_cast<InputDaemonCommand>(0), 1));
    const bool quiet = sentinel(client, w, 3);
    // Any event that is not relative motion counts as an effect. This relies on the watcher
    // keeping sync reports out of its event list, as one of those would fail the check too.
    bool onlyWheel = true;
    for (const input_event& e : w.events) {
        if (!(e.type == EV_REL)) onlyWheel = false;
    }
    CHECK(c, "slots 16 and -1, keys 0 and 767, codes 9 and 0 do nothing; connection stays",
          quiet && onlyWheel && slot_up(w, 16), show(static_cast<long>(w.events.size())) + " events");

    w.clear_events();
    // Any value but 0 means pressed and has to reach the device as 1; passed on as it is, 5 would
    // not be a press in evdev terms.
    client.send(packet(InputDaemonCommand::Key, 30, 5));
    CHECK(c, "key 30 with 5 presses KEY_A", w.wait_for([&] { return key(w, KEY_A) == 1; }, kEventMs), "no KEY_A");
    client.send(packet(InputDaemonCommand::Key, 30, 0));
    CHECK(c, "key release", w.wait_for([&] { return key(w, KEY_A) == 0; }, kEventMs), "KEY_A still down");
    client.send(packet(InputDaemonCommand::Key, KEY_ENTER, 1));
    client.send(packet(InputDaemonCommand::Key, KEY_ENTER, 0));
    // Counts the events because the end state equals the state before the press: a key that did
    // nothing would look the same. Two events and a final 0 mean one press and one release.
    CHECK(c, "enter press and release",
          w.wait_for(
              [&] {
                  int seen = 0;
                  for (const input_event& e : w.events) seen += (e.type == EV_KEY && e.code == KEY_ENTER);
                  return seen == 2 && key(w, KEY_ENTER) == 0;
              },
              kEventMs),
          "enter not seen twice");

    w.clear_events();
    client.send(packet(InputDaemonCommand::Wheel, -2));
    // One notch is 120 high-resolution units, so -2 gives -240. Both events are required, for
    // readers of either kind.
    CHECK(c, "wheel -2 gives REL_WHEEL -2 and REL_WHEEL_HI_RES -240",
          w.wait_for(
              [&] {
                  bool wheel = false, hires = false;
                  for (const input_event& e : w.events) {
                      wheel |= e.type == EV_REL && e.code == REL_WHEEL && e.value == -2;
                      hires |= e.type == EV_REL && e.code == REL_WHEEL_HI_RES && e.value == -240;
                  }
                  return wheel && hires;
              },
              kEventMs),
          "wheel events missing");

    // A packet in two pieces runs exactly once, when its last byte arrives.
    {
        const InputDaemonPacketBytes b = encode_input_daemon_packet(packet(InputDaemonCommand::Wheel, 7));
        // Emptied first, so that a late event of an earlier step is not taken for this packet
        // running too soon.
        w.drain(30);
        w.clear_events();
        client.send_bytes(b.data(), 1);
        // Gives the daemon time to act wrongly on a single byte; anything that shows up in these
        // 150 ms counts as early.
        w.drain(150);
        const bool early = !w.events.empty();
        client.send_bytes(b.data() + 1, 35);
        // Uses 5 notches, so its own event cannot be counted among the sevens. Once the 5 has
        // arrived, a second run of the 7 would have arrived as well.
        sentinel(client, w, 5);
        int sevens = 0;
        for (const input_event& e : w.events) sevens += (e.type == EV_REL && e.code == REL_WHEEL && e.value == 7);
        CHECK(c, "1 + 35 byte packet runs once, after its last byte", !early && sevens == 1,
              "early=" + show(early) + " count=" + show(sevens));
    }

    // Rotation forced by Config, landscape picture on a portrait panel.
    client.send(packet(InputDaemonCommand::Config, 1, 2400, 1080, 1080, 2400));
    // Under rotation 1 the picture's vertical position runs backwards along the panel's x: 1079 *
    // (1 - 0.1 * 1079/1080) = 971.2, so 971. Its horizontal one runs along y: 2399 * 0.25 *
    // 2399/2400 = 599.5, which rounds up to 600.
    client.send(packet(InputDaemonCommand::TouchDown, 2, 250000, 100000));
    CHECK(c, "rotation 1: (250000,100000) lands at (971,600)",
          w.wait_for([&] { return slot_at(w, 2, 971, 600); }, kEventMs), slot_text(w, 2));
    d.wait_log("tessild: CONFIG", kEventMs);  // the log pipe may lag behind the device
    const std::string cfg1 = log_line_with(d.log(), "tessild: CONFIG");
    CHECK(c, "CONFIG line after a forced rotation",
          cfg1 ==
              "tessild: CONFIG ui=2400x1080 phys=1080x2400 raw=(0..1079,0..2399) rotation=1 "
              "source=pc-forced transform=old-display_transform",
          cfg1);
    // Sizes of 0 leave the ones learned before in force; the expected point depends on it. With
    // rotation 3 the directions swap: x = 1079 * 0.1 * 1079/1080 = 107.8, so 108, and y = 2399 -
    // 599.5001 = 1799.4999, which rounds to 1799.
    client.send(packet(InputDaemonCommand::Config, 3, 0, 0, 0, 0));
    client.send(packet(InputDaemonCommand::TouchMove, 2, 250000, 100000));
    CHECK(c, "rotation 3: the same point lands at (108,1799)",
          w.wait_for([&] { return slot_at(w, 2, 108, 1799); }, kEventMs), slot_text(w, 2));

    // Detection again through the shell tools, which now answer differently.
    set_tool_output("dumpsys input", "mCurrentRotation=ROTATION_270\n");
    // Rotation 4 is not a rotation but the request to detect one. The tool now says 270 degrees,
    // three quarter turns, so the new CONFIG line must show 3 with the tool as its source, no
    // longer forced by the PC.
    client.send(packet(InputDaemonCommand::Config, 4, 0, 0, 0, 0));
    CHECK(c, "Config asking for detection runs the tools again",
          d.wait_log("rotation=3 source=dumpsys-input transform", kEventMs), d.log());
    {
        // The tool ran while a client was connected: neither socket nor any input device may
        // have been inherited.
        const std::string fds = read_file(std::string(kFakeDir) + "/fds_dumpsys");
        // The emptiness test comes first, because without a record the three searches would find
        // nothing and the check would pass. Sockets appear in /proc as "socket:[number]", devices
        // by their path.
        CHECK(c, "shell tools inherit no socket or device of the daemon",
              !fds.empty() && fds.find("socket:") == std::string::npos && fds.find("uinput") == std::string::npos &&
                  fds.find("/dev/input") == std::string::npos,
              "descriptors:\n" + fds);
    }

    // Slot 2 is still held from the rotation checks, so the release has two touches to lift.
    // Nothing has to be sent for each slot.
    client.send(packet(InputDaemonCommand::TouchDown, 5, 1, 1));
    client.send(packet(InputDaemonCommand::ReleasePcTouches));
    CHECK(c, "ReleasePcTouches lifts every PC slot",
          w.wait_for([&] { return slot_up(w, 2) && slot_up(w, 5) && key(w, BTN_TOUCH) == 0; }, kEventMs),
          slot_text(w, 2) + "; " + slot_text(w, 5));

    // A bad header ends the client, its touches lifted; the next client is served.
    client.send(packet(InputDaemonCommand::TouchDown, 3, 500000, 500000));
    // Not a check of its own: it makes sure that slot 3 is really down before the bad packet goes
    // out, as otherwise the lift below would be met without any touch.
    w.wait_for([&] { return w.slots[3].trackingId >= 0; }, kEventMs);
    // A complete touch on slot 4 with nothing wrong but the version, so a daemon that read on past
    // the header would press that slot.
    InputDaemonPacket bad = packet(InputDaemonCommand::TouchDown, 4, 1, 1);
    bad.version = 3;
    client.send(bad);
    CHECK(c, "wrong version closes the connection", client.wait_closed(kEventMs), "still open");
    CHECK(c, "its held touch is lifted", w.wait_for([&] { return slot_up(w, 3) && slot_up(w, 4); }, kEventMs),
          slot_text(w, 3));
    client.close();
    CHECK(c, "next client connects", client.connect("zandrel_tessil"), "connect failed");
    client.send(packet(InputDaemonCommand::TouchDown, 6, 0, 0));
    CHECK(c, "and is served", w.wait_for([&] { return w.slots[6].trackingId >= 0; }, kEventMs), slot_text(w, 6));
    client.close();
    CHECK(c, "closing mid-touch lifts the touch",
          w.wait_for([&] { return slot_up(w, 6) && key(w, BTN_TOUCH) == 0; }, kEventMs), slot_text(w, 6));

    // A client of another user is closed without a single device write.
    {
        // Reports still on their way from the last lift are read first, so they are not put down
        // to the stranger.
        w.drain(30);
        w.clear_events();
        const int before = w.frames;
        const int status = stranger_session("zandrel_tessil");
        // A wrongly accepted touch or wheel step would need a moment to come through; after this
        // wait an unchanged frame count shows that the device was not written to.
        w.drain(200);
        CHECK(c, "another uid's connection is closed", WIFEXITED(status) && WEXITSTATUS(status) == 0,
              "child status " + show(WEXITSTATUS(status)));
        CHECK(c, "and wrote nothing", w.frames == before && slot_up(w, 7), show(w.frames - before) + " frames");
    }

    // ReleaseAllAndStop ends the daemon and its device.
    CHECK(c, "client connects for stop", client.connect("zandrel_tessil"), "connect failed");
    client.send(packet(InputDaemonCommand::TouchDown, 8, 1, 1));
    // The touch must be down before the stop is sent, or its lift would prove nothing.
    w.wait_for([&] { return w.slots[8].trackingId >= 0; }, kEventMs);
    client.send(packet(InputDaemonCommand::ReleaseAllAndStop));
    CHECK(c, "stop lifts the touches", w.wait_for([&] { return slot_up(w, 8); }, kEventMs), slot_text(w, 8));
    CHECK(c, "stop closes the connection", client.wait_closed(kEventMs), "still open");
    CHECK(c, "daemon exits 0", d.wait_exit(5000) == 0, d.log());
    CHECK(c, "device is gone", w.wait_gone(kEventMs), "still readable");
    // Waits for nothing: the decoy has been there all along. It shares the daemon device's name,
    // so a clean-up by name alone would have removed it.
    CHECK(c, "decoy tessil-touch untouched", !find_event_node("tessil-touch", 0x1111, 0).empty(), "gone");
}

// What one client leaves behind is let go before the next is served; a client that reconnects
// takes over from a connection that never closed, and a connection that is no client of ours
// takes nothing over.
void group_clients(Checker& c) {
    c.set_group("clients");
    set_tool_output("wm size", "Physical size: 1080x2400\n");
    DaemonProcess d;
    d.start(kTessild, {"--socket", "clients_test"});
    if (!CHECK(c, "READY line", wait_ready(d), d.log())) return;
    EvdevWatcher w;
    std::string path;
    if (!open_tessil_device(c, w, path)) return;

    DaemonClient first;
    if (!CHECK(c, "first client connects", first.connect("clients_test"), "connect failed")) return;
    // A key and a mouse button, neither tied to a slot: a clean-up that went through the touch
    // slots alone would leave both held down on the phone.
    first.send(packet(InputDaemonCommand::Key, KEY_A, 1));
    first.send(packet(InputDaemonCommand::Key, BTN_LEFT, 1));
    CHECK(c, "key and button down", w.wait_for([&] { return key(w, KEY_A) == 1 && key(w, BTN_LEFT) == 1; }, kEventMs),
          "KEY_A " + show(key(w, KEY_A)) + " BTN_LEFT " + show(key(w, BTN_LEFT)));
    first.close();
    CHECK(c, "a client that closes has its key and button let go",
          w.wait_for([&] { return key(w, KEY_A) == 0 && key(w, BTN_LEFT) == 0; }, kEventMs),
          "KEY_A " + show(key(w, KEY_A)) + " BTN_LEFT " + show(key(w, BTN_LEFT)));

    if (!CHECK(c, "next client connects", first.connect("clients_test"), "connect failed")) return;
    first.send(packet(InputDaemonCommand::Key, KEY_W, 1));
    // The press has to be seen before the release is sent; the same pattern guards the other "let
    // go" checks of this group.
    w.wait_for([&] { return key(w, KEY_W) == 1; }, kEventMs);
    first.send(packet(InputDaemonCommand::ReleasePcTouches));
    CHECK(c, "ReleasePcTouches lets go of a held key", w.wait_for([&] { return key(w, KEY_W) == 0; }, kEventMs),
          "KEY_W still down");

    // The first client stays open (its host gone without a word) holding a touch and a key.
    first.send(packet(InputDaemonCommand::TouchDown, 4, 500000, 500000));
    first.send(packet(InputDaemonCommand::Key, KEY_B, 1));
    // The first client must really hold something when the second arrives, so that there is
    // something to let go.
    w.wait_for([&] { return w.slots[4].trackingId >= 0 && key(w, KEY_B) == 1; }, kEventMs);
    DaemonClient second;
    CHECK(c, "a second client connects while the first stays open", second.connect("clients_test"), "connect failed");
    // The valid first packet is what takes over, not the connect; the silent connection further
    // down shows the other side of that rule. Slot 5 differs from the first client's slot 4, so
    // the two touches cannot be mixed up.
    second.send(packet(InputDaemonCommand::TouchDown, 5, 250000, 250000));
    // All three conditions are asked of one moment: the old touch and key gone and the new touch
    // there.
    CHECK(c, "and takes over: the first one's touch and key are let go, the second is served",
          w.wait_for([&] { return slot_up(w, 4) && key(w, KEY_B) == 0 && w.slots[5].trackingId >= 0; }, kEventMs),
          slot_text(w, 4) + "; " + slot_text(w, 5) + "; KEY_B " + show(key(w, KEY_B)));
    CHECK(c, "the first connection is closed", first.wait_closed(kEventMs), "still open");

    // Another user cannot take over.
    {
        // From here until the key is pressed the second client sends nothing, so the frame count
        // must stand still while the stranger tries. Slot 7 is the one the stranger asks for.
        w.drain(30);
        const int before = w.frames;
        const int status = stranger_session("clients_test");
        w.drain(200);
        CHECK(c, "another uid's connection is closed", WIFEXITED(status) && WEXITSTATUS(status) == 0,
              "child status " + show(WEXITSTATUS(status)));
        CHECK(c, "and takes nothing over", w.frames == before && w.slots[5].trackingId >= 0 && slot_up(w, 7),
              show(w.frames - before) + " frames; " + slot_text(w, 5));
    }
    // Any program on the PC reaches the port through adb's forward with adbd's uid: a web page's
    // request there, or a connection that never says a word, leaves the client served as it was.
    second.send(packet(InputDaemonCommand::Key, KEY_C, 1));
    CHECK(c, "the second client holds a key", w.wait_for([&] { return key(w, KEY_C) == 1; }, kEventMs), "KEY_C up");
    {
        w.drain(30);
        const int before = w.frames;
        DaemonClient http, silent;
        const std::string request =
            "OPTIONS / HTTP/1.1\r\nHost: 127.0.0.1:18889\r\nAccess-Control-Request-Method: POST\r\n\r\n";
        CHECK(c, "an HTTP request connects", http.connect("clients_test"), "connect failed");
        http.send_bytes(reinterpret_cast<const std::uint8_t*>(request.data()), request.size());
        // The request does not begin with a packet header, so it is turned away on its content,
        // without waiting for the first-packet limit.
        CHECK(c, "the HTTP request is closed", http.wait_closed(kEventMs), "still open");
        CHECK(c, "a silent connection connects", silent.connect("clients_test"), "connect failed");
        // The limit is in nanoseconds and the wait in milliseconds, hence the division by
        // 1'000'000. The daemon closes a silent connection when the limit has run out, so the
        // usual wait is added on top of it.
        CHECK(c, "the silent connection is closed after the first-packet limit",
              silent.wait_closed(kEventMs + static_cast<int>(TakeoverCandidate::kFirstPacketLimitNs / 1'000'000)),
              "still open");
        w.drain(200);
        CHECK(c, "and the client keeps its touch and key",
              w.frames == before && w.slots[5].trackingId >= 0 && key(w, KEY_C) == 1,
              show(w.frames - before) + " frames; " + slot_text(w, 5) + "; KEY_C " + show(key(w, KEY_C)));
    }
    // A copy and not a reference, as the move below changes the watcher's slot and a reference
    // would then compare the slot with itself.
    const SlotState held = w.slots[5];
    second.send(packet(InputDaemonCommand::TouchMove, 5, 750000, 750000));
    // The id has to stay the same while the position changes: this proves a move of the held
    // touch, not a lift and a new press.
    CHECK(c, "the second client is still served",
          w.wait_for(
              [&] {
                  const SlotState& s = w.slots[5];
                  return s.trackingId == held.trackingId && (s.x != held.x || s.y != held.y);
              },
              kEventMs),
          slot_text(w, 5));
    second.close();
    CHECK(c, "its end lifts its touch and lets go of its key",
          w.wait_for([&] { return slot_up(w, 5) && key(w, BTN_TOUCH) == 0 && key(w, KEY_C) == 0; }, kEventMs),
          slot_text(w, 5) + "; KEY_C " + show(key(w, KEY_C)));
    CHECK(c, "SIGTERM accepted", d.signal(SIGTERM), "kill failed");
    CHECK(c, "daemon exits 0", d.wait_exit(5000) == 0, d.log());
}

// A program on the phone opens the port about 500 times a second and never says a word, while the
// desktop program reconnects with its first packet `linkDelayMs` after the connect: 50 ms (a
// Wi-Fi link), or 300 ms (the program's own 150 ms wait for the connection to stay open, then a
// slow Wi-Fi link). It gets in within a few tries, the client served keeps its key until then,
// and the daemon never holds more of the stream's connections than it has room for.
void group_flood(Checker& c, const std::string& group, int linkDelayMs) {
    c.set_group(group);
    constexpr int kPerSecond = 500;
    constexpr int kTries = 4;
    set_tool_output("wm size", "Physical size: 1080x2400\n");
    DaemonProcess d;
    d.start(kTessild, {"--socket", "flood_test"});
    if (!CHECK(c, "READY line", wait_ready(d), d.log())) return;
    EvdevWatcher w;
    std::string path;
    if (!open_tessil_device(c, w, path)) return;

    DaemonClient served;  // its host goes away without a word once it holds a key
    // This client sends one key and then stays silent but open, so later it is the newcomer's
    // take-over, not a close, that must let the key go.
    if (!CHECK(c, "a client connects", served.connect("flood_test"), "connect failed")) return;
    served.send(packet(InputDaemonCommand::Key, KEY_A, 1));
    CHECK(c, "and holds a key", w.wait_for([&] { return key(w, KEY_A) == 1; }, kEventMs), "KEY_A up");

    SilentConnectionStream stream("flood_test", kPerSecond);
    const std::int64_t streamStart = now_ms();
    // Lets about 500 silent connections pile up before the first try, so the newcomer meets a
    // daemon that is already full. The held key must survive this second.
    w.drain(1000);
    CHECK(c, "the client served keeps its key through the stream", key(w, KEY_A) == 1, "KEY_A let go");
    int tries = 0;
    bool in = false;
    DaemonClient next;
    while (!in && tries < kTries) {
        // Counted before the connect, so a refused connection uses up a try as well and the loop
        // is sure to end. The connection of a failed try is closed before the next one.
        ++tries;
        next.close();
        if (!next.connect("flood_test")) continue;
        // Plays the delay of the link between connect and first packet, in microseconds: 300
        // becomes 300000. This is the span in which the stream may push the waiting connection
        // out; KEY_B then does not appear and the try ends after 1500 ms.
        usleep(static_cast<useconds_t>(linkDelayMs) * 1000);
        next.send(packet(InputDaemonCommand::ReleasePcTouches));
        next.send(packet(InputDaemonCommand::Key, KEY_B, 1));
        in = w.wait_for([&] { return key(w, KEY_B) == 1; }, 1500);
    }
    // Taken before the stream is stopped, so the noted time is the time it was running while the
    // client tried.
    const std::int64_t streamMs = now_ms() - streamStart;
    stream.stop();
    c.note(group + ": " + show(stream.opened()) + " silent connections in " + show(static_cast<long>(streamMs)) +
           " ms; the client " + (in ? "got in at try " : "was kept out for tries: ") + show(tries) +
           "; the daemon held at most " + show(stream.most_held()));
    CHECK(c,
          "a client whose first packet follows its connect by " + show(linkDelayMs) + " ms gets in within " +
              show(kTries) + " tries",
          in, show(stream.opened()) + " silent connections in " + show(static_cast<long>(streamMs)) + " ms");
    // Asked without a wait: the first client's key has to be let go before the newcomer's KEY_B
    // goes down, and KEY_B has been seen by now.
    CHECK(c, "and takes over: the first client's key is let go", key(w, KEY_A) == 0, "KEY_A still down");
    CHECK(c, "the first connection is closed", served.wait_closed(kEventMs), "still open");
    // The room, the newcomer accepted and being judged before one of the room gives way to it, and
    // the two a backlog of one holds before they are accepted: a look can meet all of them at once.
    CHECK(c, "the daemon holds a bounded number of the stream's connections",
          stream.most_held() <= static_cast<int>(kMaxWaitingConnections) + 3, show(stream.most_held()) + " held");
    next.send(packet(InputDaemonCommand::TouchDown, 3, 500000, 500000));
    CHECK(c, "the client that got in is served", w.wait_for([&] { return w.slots[3].trackingId >= 0; }, kEventMs),
          slot_text(w, 3));
    next.close();
    CHECK(c, "SIGTERM accepted", d.signal(SIGTERM), "kill failed");
    CHECK(c, "daemon exits 0", d.wait_exit(5000) == 0, d.log());
}

// An event without its timestamp, so that a series of them can be written as a table and emitted
// one after another.
struct InputEvent {
    std::uint16_t type, code;
    std::int32_t value;
};

// A touchscreen used before the mirror starts, then a contact of which the kernel passes on only
// what changed: it must still be pressed where it is.
struct MirrorStartCase {
    // The events in before are emitted ahead of the daemon's start and those in contact after its
    // reader runs. The last row is the slot of the daemon's device and the position the contact
    // must have there.
    const char* label;
    const char* type;  // as the reader's start line names it
    std::vector<InputEvent> before, contact;
    int slot, x, y;
};

void check_mirror_start(Checker& c, const FakeDeviceSetup& device, const MirrorStartCase& t) {
    FakeDevice phys;
    if (!CHECK(c, std::string(t.label) + ": touchscreen created", phys.create(device), "uinput refused")) return;
    // Played while no daemon reads: these events are lost to it, and what remains is the state the
    // kernel keeps for the device. The reader has to fetch that state itself when it starts.
    for (const InputEvent& e : t.before) phys.emit(e.type, e.code, e.value);
    DaemonProcess d;
    d.start(kTessild, {"--socket", "mirror_start_test", "--mirror", "1"});
    if (!CHECK(c, std::string(t.label) + ": READY line", wait_ready(d), d.log())) return;
    CHECK(c, std::string(t.label) + ": reader started as " + t.type,
          d.wait_log(std::string("type=") + t.type + " slots=16..31", kEventMs), d.log());
    EvdevWatcher w;
    std::string path;
    if (!open_tessil_device(c, w, path)) return;
    // Sent after the reader's start line has been seen, as earlier events would merely add to the
    // state from before the start.
    for (const InputEvent& e : t.contact) phys.emit(e.type, e.code, e.value);
    // The failure text shows slot 16 as well, because a reader that took the selected slot for 0
    // would put the contact there.
    CHECK(c, std::string(t.label) + ": the contact is pressed on slot " + show(t.slot),
          w.wait_for([&] { return slot_at(w, t.slot, t.x, t.y) && key(w, BTN_TOUCH) == 1; }, kEventMs),
          slot_text(w, 16) + "; " + slot_text(w, t.slot));
    CHECK(c, std::string(t.label) + ": SIGTERM accepted", d.signal(SIGTERM), "kill failed");
    CHECK(c, std::string(t.label) + ": daemon exits 0", d.wait_exit(5000) == 0, d.log());
}

// The mirror starts on a touchscreen that was used before: the kernel holds its slot and its
// positions and passes on only what changes.
void group_mirror_start(Checker& c) {
    c.set_group("mirror-start");
    set_tool_output("wm size", "Physical size: 1080x2400\n");
    const InputEvent sync{EV_SYN, SYN_REPORT, 0};
    // Slot 2 stays selected and its position unchanged: only the new tracking id reaches the reader.
    const std::vector<InputEvent> typeBContact{{EV_ABS, ABS_MT_SLOT, 2},
                                               {EV_ABS, ABS_MT_TRACKING_ID, 61},
                                               {EV_ABS, ABS_MT_POSITION_X, 700},
                                               {EV_ABS, ABS_MT_POSITION_Y, 1500},
                                               sync};
    // The same contact with id 60 in place of 61, then lifted. Index 1 is the tracking id row and
    // must stay so if the rows are reordered. Afterwards slot 2, x 700 and y 1500 are known to the
    // kernel, which drops them when they come again.
    std::vector<InputEvent> typeBBefore = typeBContact;
    typeBBefore[1].value = 60;
    typeBBefore.push_back({EV_ABS, ABS_MT_TRACKING_ID, -1});
    typeBBefore.push_back(sync);
    // A press at the old spot: only BTN_TOUCH reaches the reader.
    const std::vector<InputEvent> typeAContact{{EV_ABS, ABS_X, 400},
                                               {EV_ABS, ABS_Y, 800},
                                               {EV_KEY, BTN_TOUCH, 1},
                                               sync};
    // The same press followed by a release, so x 400 and y 800 remain with the kernel and are
    // dropped at the second press.
    std::vector<InputEvent> typeABefore = typeAContact;
    typeABefore.push_back({EV_KEY, BTN_TOUCH, 0});
    typeABefore.push_back(sync);
    // Expected on 18, which is the first mirror slot 16 plus the touchscreen's own slot 2. A
    // device without slots, in the case after it, has its one finger on 16.
    check_mirror_start(c, {"Goodix Capacitive TouchScreen", 0x0416, true, true, false, true, true, 1079, 2399},
                       {"type B", "TypeB", typeBBefore, typeBContact, 18, 700, 1500});
    check_mirror_start(c, {"eGalax Touch", 0x0eef, true, false, true, false, true, 4095, 4095},
                       {"type A", "TypeA-basic", typeABefore, typeAContact, 16, 400, 800});
}

// --mirror 1: the physical touchscreen is grabbed and replayed on slots 16..31.
void group_mirror(Checker& c) {
    c.set_group("mirror");
    FakeDevice phys;
    if (!CHECK(c, "physical touchscreen created",
               phys.create({"Goodix Capacitive TouchScreen", 0x0416, true, true, false, true, true, 1079, 2399}),
               "uinput refused")) {
        return;
    }
    set_tool_output("wm size", "Physical size: 1080x2400\n");
    DaemonProcess d;
    d.start(kTessild, {"--socket", "mirror_test", "--mirror", "1"});
    if (!CHECK(c, "READY line", wait_ready(d), d.log())) return;
    CHECK(c, "READY shows mirror 1", log_field(ready_of(d), "mirror") == "1", ready_of(d));
    CHECK(c, "enabled line",
          d.log().find("tessild: MIRROR enabled input=" + phys.event_path() +
                       "[Goodix Capacitive TouchScreen] grab=1 pcSlots=0..15 mirrorSlots=16..31\n") !=
              std::string::npos,
          d.log());
    CHECK(c, "reader started as TypeB", d.wait_log("type=TypeB slots=16..31", kEventMs), d.log());

    {
        const int fd = ::open(phys.event_path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // A second grab through another descriptor fails with EBUSY as long as someone holds the
        // device. If it succeeds it is undone, so that the rest of the group does not run against
        // the bench's own grab.
        const int rc = ioctl(fd, EVIOCGRAB, 1);
        // Read straight after the ioctl, before close or another ioctl can change it.
        const int err = errno;
        if (rc == 0) ioctl(fd, EVIOCGRAB, 0);
        ::close(fd);
        CHECK(c, "grab held by the daemon", rc != 0 && err == EBUSY, "grab rc " + show(rc) + " errno " + show(err));
    }

    EvdevWatcher w;
    std::string path;
    if (!open_tessil_device(c, w, path)) return;

    // A slotted contact: choose the slot, give it an id, then its position, and close the frame.
    // Physical slot 0 becomes 16. The position goes through unscaled, as the daemon's device took
    // its range from this touchscreen.
    phys.emit(EV_ABS, ABS_MT_SLOT, 0);
    phys.emit(EV_ABS, ABS_MT_TRACKING_ID, 55);
    phys.emit(EV_ABS, ABS_MT_POSITION_X, 500);
    phys.emit(EV_ABS, ABS_MT_POSITION_Y, 900);
    phys.sync();
    CHECK(c, "finger 0 pressed on slot 16 at (500,900)",
          w.wait_for([&] { return slot_at(w, 16, 500, 900) && key(w, BTN_TOUCH) == 1; }, kEventMs), slot_text(w, 16));
    // PC touches and mirrored fingers draw their ids from the daemon, so two contacts from
    // different sources do not meet under one id; the panel's 55 must not come through.
    CHECK(c, "with the daemon's own tracking id", w.slots[16].trackingId >= 100 && w.slots[16].trackingId != 55,
          slot_text(w, 16));
    const int firstId = w.slots[16].trackingId;

    // The kernel passes on values outside the declared range, so the limit to 1079 has to come
    // from the daemon.
    phys.emit(EV_ABS, ABS_MT_POSITION_X, 5000);
    phys.sync();
    CHECK(c, "a position past the range is replayed as 1079",
          w.wait_for([&] { return slot_at(w, 16, 1079, 900); }, kEventMs), slot_text(w, 16));
    // Back to 500, which the "same spot" check further down needs as the last known x.
    phys.emit(EV_ABS, ABS_MT_POSITION_X, 500);
    phys.sync();
    w.wait_for([&] { return slot_at(w, 16, 500, 900); }, kEventMs);

    DaemonClient client;
    CHECK(c, "client connects", client.connect("mirror_test"), "connect failed");
    client.send(packet(InputDaemonCommand::TouchDown, 3, 500000, 500000));
    // The finger count covers both sources: one PC touch and one mirrored finger make a double
    // tap.
    CHECK(c, "PC slot 3 and mirrored finger: two contacts",
          w.wait_for([&] { return w.slots[3].trackingId >= 0 && key(w, BTN_TOOL_DOUBLETAP) == 1; }, kEventMs),
          slot_text(w, 3) + " DOUBLETAP " + show(key(w, BTN_TOOL_DOUBLETAP)));
    client.send(packet(InputDaemonCommand::ReleasePcTouches));
    // Compares with the first id, since a finger that was lifted and pressed again would look the
    // same by position.
    CHECK(c, "ReleasePcTouches leaves the mirrored finger",
          w.wait_for([&] { return slot_up(w, 3); }, kEventMs) && w.slots[16].trackingId == firstId, slot_text(w, 16));

    // Needs no slot event: slot 0 was the last one chosen, and the choice holds until it is
    // changed.
    phys.emit(EV_ABS, ABS_MT_TRACKING_ID, -1);
    phys.sync();
    CHECK(c, "lift of the finger lifts slot 16",
          w.wait_for([&] { return slot_up(w, 16) && key(w, BTN_TOUCH) == 0; }, kEventMs), slot_text(w, 16));

    // The kernel does not repeat an unchanged position: only the new tracking id arrives.
    phys.emit(EV_ABS, ABS_MT_TRACKING_ID, 56);
    phys.emit(EV_ABS, ABS_MT_POSITION_X, 500);
    phys.emit(EV_ABS, ABS_MT_POSITION_Y, 900);
    phys.sync();
    CHECK(c, "a new contact at the same spot is pressed",
          w.wait_for([&] { return slot_at(w, 16, 500, 900) && key(w, BTN_TOUCH) == 1; }, kEventMs), slot_text(w, 16));
    CHECK(c, "with a fresh id", w.slots[16].trackingId > firstId, slot_text(w, 16));

    phys.emit(EV_ABS, ABS_MT_SLOT, 1);
    phys.emit(EV_ABS, ABS_MT_TRACKING_ID, 57);
    phys.emit(EV_ABS, ABS_MT_POSITION_X, 100);
    phys.emit(EV_ABS, ABS_MT_POSITION_Y, 200);
    phys.sync();
    CHECK(c, "second physical finger on slot 17",
          w.wait_for([&] { return slot_at(w, 17, 100, 200) && key(w, BTN_TOOL_DOUBLETAP) == 1; }, kEventMs),
          slot_text(w, 17));

    // Two physical fingers are still down when the daemon is told to stop, so the stop also runs
    // with the mirror in use.
    client.close();
    CHECK(c, "SIGTERM accepted", d.signal(SIGTERM), "kill failed");
    CHECK(c, "daemon exits 0", d.wait_exit(5000) == 0, d.log());
    CHECK(c, "device is gone", w.wait_gone(kEventMs), "still readable");
    CHECK(c, "stop lines",
          d.log().find("tessild: MIRROR reader stopped\n") != std::string::npos &&
              d.log().find("tessild: MIRROR disabled grab=0\n") != std::string::npos,
          d.log());
    {
        const int fd = ::open(phys.event_path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // The same probe as before, now expected to succeed: with the grab gone the phone's own
        // touchscreen works again. It must run while the fake touchscreen still exists.
        const int rc = ioctl(fd, EVIOCGRAB, 1);
        if (rc == 0) ioctl(fd, EVIOCGRAB, 0);
        ::close(fd);
        CHECK(c, "grab released", rc == 0, "grab still held");
    }
}

// A basic type A touchscreen (single-touch axes only) mirrored on slot 16.
void group_mirror_type_a(Checker& c) {
    c.set_group("mirror-type-a");
    FakeDevice phys;
    if (!CHECK(c, "type A touchscreen created",
               phys.create({"eGalax Touch", 0x0eef, true, false, true, false, true, 4095, 4095}), "uinput refused")) {
        return;
    }
    // Sets no tool answers, so the ones from earlier groups still stand. The checks here do not
    // depend on them, as mirrored positions follow the panel's range and not the display's size.
    DaemonProcess d;
    d.start(kTessild, {"--socket", "type_a_test", "--mirror", "1"});
    if (!CHECK(c, "READY line", wait_ready(d), d.log())) return;
    CHECK(c, "probe took it with its range", log_field(ready_of(d), "raw") == "(0..4095,0..4095)", ready_of(d));
    CHECK(c, "reader started as TypeA-basic", d.wait_log("type=TypeA-basic slots=16..31", kEventMs), d.log());
    EvdevWatcher w;
    std::string path;
    if (!open_tessil_device(c, w, path)) return;
    phys.emit(EV_ABS, ABS_X, 100);
    phys.emit(EV_ABS, ABS_Y, 200);
    phys.emit(EV_KEY, BTN_TOUCH, 1);
    phys.sync();
    CHECK(c, "ABS_X and ABS_Y press slot 16",
          w.wait_for([&] { return slot_at(w, 16, 100, 200) && key(w, BTN_TOUCH) == 1; }, kEventMs), slot_text(w, 16));
    // A changed axis alone, without a new y: the reader has to put the stored 200 beside it.
    phys.emit(EV_ABS, ABS_X, 150);
    phys.sync();
    CHECK(c, "and move it", w.wait_for([&] { return slot_at(w, 16, 150, 200); }, kEventMs), slot_text(w, 16));
    phys.emit(EV_KEY, BTN_TOUCH, 0);
    phys.sync();
    CHECK(c, "BTN_TOUCH 0 lifts it", w.wait_for([&] { return slot_up(w, 16) && key(w, BTN_TOUCH) == 0; }, kEventMs),
          slot_text(w, 16));
    // Pressed again at the same spot: the kernel passes only BTN_TOUCH 1.
    phys.emit(EV_ABS, ABS_X, 150);
    phys.emit(EV_ABS, ABS_Y, 200);
    phys.emit(EV_KEY, BTN_TOUCH, 1);
    phys.sync();
    CHECK(c, "a press at the same spot is pressed again",
          w.wait_for([&] { return slot_at(w, 16, 150, 200) && key(w, BTN_TOUCH) == 1; }, kEventMs), slot_text(w, 16));
    CHECK(c, "SIGTERM accepted", d.signal(SIGTERM), "kill failed");
    CHECK(c, "daemon exits 0", d.wait_exit(5000) == 0, d.log());
}

// A protocol A touchscreen that reports only ABS_MT_POSITION_X/Y, each contact closed by
// SYN_MT_REPORT and no BTN_TOUCH at all: while the daemon holds the grab, the mirror is the only
// way its fingers reach the phone.
void group_mirror_protocol_a(Checker& c) {
    c.set_group("mirror-protocol-a");
    FakeDevice phys;
    if (!CHECK(c, "protocol A touchscreen created",
               phys.create({"FocalTech Protocol A Panel", 0x2808, true, true, false, false, false, 1079, 2399}),
               "uinput refused")) {
        return;
    }
    DaemonProcess d;
    d.start(kTessild, {"--socket", "protocol_a_test", "--mirror", "1"});
    if (!CHECK(c, "READY line", wait_ready(d), d.log())) return;
    CHECK(c, "probe took it with its MT range", log_field(ready_of(d), "raw") == "(0..1079,0..2399)", ready_of(d));
    CHECK(c, "reader started as TypeA-basic", d.wait_log("type=TypeA-basic slots=16..31", kEventMs), d.log());
    EvdevWatcher w;
    std::string path;
    if (!open_tessil_device(c, w, path)) return;
    // Adds one contact to the open frame; the caller ends the frame with a sync. A device without
    // slots has its multitouch values passed on even when unchanged, so each frame must list every
    // finger that is down.
    auto contact = [&](int x, int y) {
        phys.emit(EV_ABS, ABS_MT_POSITION_X, x);
        phys.emit(EV_ABS, ABS_MT_POSITION_Y, y);
        phys.emit(EV_SYN, SYN_MT_REPORT, 0);
    };
    contact(300, 700);
    phys.sync();
    CHECK(c, "the first contact presses slot 16",
          w.wait_for([&] { return slot_at(w, 16, 300, 700) && key(w, BTN_TOUCH) == 1; }, kEventMs), slot_text(w, 16));
    // The place in the frame decides the slot: the first contact stays on 16 and the second takes
    // 17. The first is sent again although its y is the same, since leaving it out would lift it.
    contact(320, 700);
    contact(900, 2000);
    phys.sync();
    CHECK(c, "a second contact presses slot 17 and the first moves",
          w.wait_for(
              [&] { return slot_at(w, 16, 320, 700) && slot_at(w, 17, 900, 2000) && key(w, BTN_TOOL_DOUBLETAP) == 1; },
              kEventMs),
          slot_text(w, 16) + " " + slot_text(w, 17));
    contact(330, 710);
    phys.sync();
    CHECK(c, "a contact left out of the frame is lifted",
          w.wait_for([&] { return slot_up(w, 17) && slot_at(w, 16, 330, 710) && key(w, BTN_TOOL_FINGER) == 1; },
                     kEventMs),
          slot_text(w, 17));
    // A contact end with no position before it is how such a panel reports that no finger is left.
    phys.emit(EV_SYN, SYN_MT_REPORT, 0);
    phys.sync();
    CHECK(c, "the empty frame lifts the last finger",
          w.wait_for([&] { return slot_up(w, 16) && key(w, BTN_TOUCH) == 0; }, kEventMs), slot_text(w, 16));
    CHECK(c, "SIGTERM accepted", d.signal(SIGTERM), "kill failed");
    CHECK(c, "daemon exits 0", d.wait_exit(5000) == 0, d.log());
}

// No touchscreen, no tools: the fallback range and rotation, a forced rotation, SIGINT.
void group_fallback(Checker& c) {
    c.set_group("fallback");
    clear_tool_outputs();
    DaemonProcess d;
    // Also covers the argument rules: --no-mirror after --mirror 1 wins, and the last -s has no
    // value and must leave the name fallback_test as it was. The READY line compared below shows
    // both.
    d.start(kTessild, {"-s", "fallback_test", "--rotation", "2", "--mirror", "1", "--no-mirror", "-s"});
    if (!CHECK(c, "READY line", wait_ready(d), d.log())) return;
    const std::string ready = ready_of(d);
    CHECK(c, "probe failure line",
          d.log().find("tessild: touch probe failed, fallback raw old-default 0..19040,0..30400\n") !=
              std::string::npos,
          d.log());
    // Compared as a whole line, so a new, renamed or moved field fails here first. The forced
    // rotation 2 stands beside the detected -1: forcing does not hide that detection found
    // nothing.
    CHECK(c, "READY with fallback facts",
          ready ==
              "tessild: READY socket=fallback_test display=0x0 phys=0x0 raw=(0..19040,0..30400) "
              "touch=[] rotation=2 detectedRotation=-1 rotationSource=undetected mirror=0 "
              "pcSlots=0..15 mirrorSlots=16..31",
          ready);
    EvdevWatcher w;
    std::string path;
    // Without a node there is no descriptor to ask; the rest of the group still goes on.
    if (open_tessil_device(c, w, path)) check_xy_range(c, w.fd(), 19040, 30400);

    DaemonClient client;
    CHECK(c, "client connects", client.connect("fallback_test"), "connect failed");
    // Rotation 2 turns the panel's origin to the far corner.
    client.send(packet(InputDaemonCommand::TouchDown, 0, 700000, 300000));
    // With a size of 0x0 a point cannot be scaled and counts as the origin, and rotation 2 turns
    // both axes round: (0,0) becomes (19040,30400), whatever was sent.
    CHECK(c, "sizes never learned: every point maps to the far corner under rotation 2",
          w.wait_for([&] { return slot_at(w, 0, 19040, 30400); }, kEventMs),
          slot_text(w, 0) + " frames " + show(w.frames) + " log " + d.log());
    // An idle client blocks the daemon in read: SIGINT must still end it promptly.
    const std::int64_t t0 = now_ms();
    CHECK(c, "SIGINT accepted", d.signal(SIGINT), "kill failed");
    const int code = d.wait_exit(3000);
    CHECK(c, "SIGINT during a blocked read exits 0 at once", code == 0,
          "exit " + show(code) + " after " + show(static_cast<long>(now_ms() - t0)) + " ms");
    CHECK(c, "device is gone", w.wait_gone(kEventMs), "still readable");
}

// Two real touchscreens of equal score: the larger area wins; SIGTERM while accepting.
void group_ranking(Checker& c) {
    c.set_group("ranking");
    FakeDevice small, large;
    bool made = small.create({"Goodix Capacitive TouchScreen", 0x0416, true, true, true, true, true, 1079, 2399});
    made &= large.create({"fts_ts", 0x0417, true, true, true, true, true, 4095, 4095});
    if (!CHECK(c, "touchscreens created", made, "uinput refused")) return;
    // Relies on group_fallback having cleared the other answers: with a dumpsys answer left over,
    // the rotation would come from there and not from the settings tool, as the check below
    // expects.
    set_tool_output("wm size", "Physical size: 1080x2400\nOverride size: 720x1600\n");
    set_tool_output("settings get system user_rotation", "1\n");
    DaemonProcess d;
    // 7 is no rotation, so nothing is forced and the READY line must show the detected 1.
    d.start(kTessild, {"--socket", "rank_test", "-r", "7"});
    // The socket listens before start-up is done; the early client is served once it is.
    DaemonClient early;
    // Tries for as long as a start may take, because the process has just been forked and its
    // socket may not exist yet. The log is read after the connect: if READY is in it by then, the
    // connect proved nothing.
    const bool connected = early.connect("rank_test", kStartMs);
    const bool beforeReady = d.log().find("tessild: READY") == std::string::npos;
    CHECK(c, "a client connects before READY", connected && beforeReady,
          "connected=" + show(connected) + " log: " + d.log());
    if (!CHECK(c, "READY line", wait_ready(d), d.log())) return;
    const std::string ready = ready_of(d);
    CHECK(c, "the larger of two full touchscreens wins",
          log_field(ready, "touch") == large.event_path() + "[fts_ts]" &&
              log_field(ready, "raw") == "(0..4095,0..4095)",
          ready);
    CHECK(c, "override size wins", log_field(ready, "display") == "720x1600", ready);
    CHECK(c, "rotation from settings by the whole-output scan",
          log_field(ready, "rotation") == "1" && log_field(ready, "rotationSource") == "settings-user_rotation", ready);
    EvdevWatcher w;
    std::string path;
    open_tessil_device(c, w, path);
    // The picture has the display's size here, 720 by 1600, as no Config was sent: x = 4095 * (1 -
    // 0.5 * 1599/1600) = 2048.8, so 2049, and y = 4095 * 0.5 * 719/720 = 2044.7, so 2045.
    early.send(packet(InputDaemonCommand::TouchDown, 9, 500000, 500000));
    // 720x1600 under rotation 1 on a 0..4095 panel
    CHECK(c, "and is served after READY", w.wait_for([&] { return slot_at(w, 9, 2049, 2045); }, kEventMs),
          slot_text(w, 9));
    early.close();
    // Once the touch is up the daemon has finished with this client and is back to waiting for the
    // next, the state in which SIGTERM is to be tried.
    w.wait_for([&] { return slot_up(w, 9); }, kEventMs);
    CHECK(c, "SIGTERM accepted", d.signal(SIGTERM), "kill failed");
    CHECK(c, "SIGTERM while accepting exits 0", d.wait_exit(3000) == 0, d.log());
    CHECK(c, "device is gone", w.wait_gone(kEventMs), "still readable");
}

// --- replay of the desktop client's recorded session ---------------------------------------------

// A frame as the kernel delivered it: the PC slots held, the touch buttons, and the key and wheel
// events beside them, in one line that the table below is written in.
struct ReplayContact {
    // Positions are in the panel's own units, 0..1439 by 0..3199, not in millionths of the
    // picture.
    int slot, x, y;
};

// Writes expected and observed frames alike, so they can be compared as text and a failure shows
// both in the same form: one finger gives "0:(359,799) touch=1 finger=1 doubletap=0". Contacts
// must come in rising slot order, as observed_frame_text lists them.
std::string replay_frame_text(const std::vector<ReplayContact>& contacts, int touch, int finger, int doubletap,
                              const std::string& events) {
    std::string text;
    for (const ReplayContact& t : contacts) {
        text += show(t.slot) + ":(" + show(t.x) + "," + show(t.y) + ") ";
    }
    text += "touch=" + show(touch) + " finger=" + show(finger) + " doubletap=" + show(doubletap);
    if (!events.empty()) text += " |" + events;
    return text;
}

// The leading space separates several events of one frame and sets the first one off from the bar
// before it: " | key 30=1".
std::string key_event(int code, int value) { return " key " + show(code) + "=" + show(value); }
std::string rel_event(int code, int value) { return " rel " + show(code) + "=" + show(value); }

// These buttons follow from the contacts and are left out of a frame's event list; otherwise each
// press and lift would need them written into the table as well.
bool touch_button(std::uint16_t code) {
    return code == BTN_TOUCH || code == BTN_TOOL_FINGER || code == BTN_TOOL_DOUBLETAP || code == BTN_TOOL_TRIPLETAP ||
           code == BTN_TOOL_QUADTAP || code == BTN_TOOL_QUINTTAP;
}

// Mixes state and change: contacts and buttons are what is held now, the events are what has come
// since the last clear. It is right for one frame only if the list was cleared after the frame
// before.
std::string observed_frame_text(const EvdevWatcher& w) {
    std::vector<ReplayContact> contacts;
    for (int s = 0; s < kPcSlotCount; ++s) {
        const SlotState& st = w.slots[static_cast<std::size_t>(s)];
        if (st.trackingId >= 0) contacts.push_back({s, st.x, st.y});
    }
    std::string events;
    for (const input_event& e : w.events) {
        if (e.type == EV_KEY && !touch_button(e.code)) events += key_event(e.code, e.value);
        if (e.type == EV_REL) events += rel_event(e.code, e.value);
    }
    return replay_frame_text(contacts, key(w, BTN_TOUCH), key(w, BTN_TOOL_FINGER), key(w, BTN_TOOL_DOUBLETAP), events);
}

struct ReplayStep {
    std::string what;
    std::vector<ReplayContact> contacts;
    std::string events;

    // Works the buttons out from the number of contacts, so that a table row cannot contradict
    // itself: none gives 0 0 0, one gives 1 1 0, two give 1 0 1. The table has no step with three.
    std::string text() const {
        const std::size_t n = contacts.size();
        return replay_frame_text(contacts, n > 0, n == 1, n == 2, events);
    }
};

// What the recorded session (tests/fixtures/daemon/recorded_session.bin, listed packet by packet
// in tests/vm/recorded_session_test.cpp) must do on a 1080x2400 phone whose panel reads
// 0..1439 x 0..3199: one line per frame the kernel lets through. Packets that change nothing
// (a Config, a move to the same spot, a release with nothing held) give no frame.
// The portrait picture is 540x1200 under rotation 0: a point (u, v) in millionths lands at
// (1439 * u * 539/540, 3199 * v * 1199/1200); the landscape one is 1200x540 under rotation 1,
// (1439 * (1 - v * 539/540), 3199 * u * 1199/1200), and under rotation 3 after F8,
// (1439 * v * 539/540, 3199 * (1 - u * 1199/1200)).
std::vector<ReplayStep> replay_table() {
    // Twenty frames from 28 packets: four Configs, two moves to the same spot and two releases
    // with nothing held give none. First row: 1439 * 0.25 * 539/540 = 359.1 and 3199 * 0.25 *
    // 1199/1200 = 799.1. Under rotation 1 the x becomes 1439 - 359.1 = 1079.9, so 1080; under
    // rotation 3 the y becomes 3199 - 799.1 = 2399.9, so 2400.
    return {
        {"tap down at (250000,250000)", {{0, 359, 799}}, ""},
        {"tap up", {}, ""},
        {"drag down at the centre", {{0, 718, 1598}}, ""},
        {"drag moves to (600000,600000)", {{0, 862, 1918}}, ""},
        {"a second finger on slot 1 at (200000,800000)", {{0, 862, 1918}, {1, 287, 2557}}, ""},
        {"the drag moves under it", {{0, 1005, 2237}, {1, 287, 2557}}, ""},
        {"the second finger lifts", {{0, 1005, 2237}}, ""},
        {"the drag ends where the button came up", {{0, 1149, 2557}}, ""},
        {"the drag lifts", {}, ""},
        {"A pressed", {}, key_event(KEY_A, 1)},
        {"A released", {}, key_event(KEY_A, 0)},
        {"one wheel notch back", {}, rel_event(REL_WHEEL, -1) + rel_event(REL_WHEEL_HI_RES, -120)},
        {"landscape, rotation 1: (250000,250000)", {{0, 1080, 799}}, ""},
        {"landscape tap up", {}, ""},
        {"after F8, rotation 3: the same point", {{0, 359, 2400}}, ""},
        {"focus loss lifts the held touch", {}, ""},
        {"portrait again: button held at (750000,750000)", {{0, 1077, 2397}}, ""},
        {"a controller's finger joins at (250000,100000)", {{0, 1077, 2397}, {1, 359, 320}}, ""},
        {"closing the link lifts the mouse's touch", {{1, 359, 320}}, ""},
        {"and its release lifts the rest", {}, ""},
    };
}

// Every touch gets an id never used before; a touch keeps its id until it lifts.
bool replay_ids_fresh(const std::vector<std::array<std::int32_t, kPcSlotCount>>& ids, int& downs, std::string& why) {
    // Walks through the frames with the one before at hand; -1 stands for a free slot. Ids 100,
    // lifted, then 101 pass. 100 turning into 101 without a lift fails as a change, and 100 again
    // after a lift fails as reuse. No frames at all give true with no touches, so the caller also
    // checks the count.
    std::array<std::int32_t, kPcSlotCount> before;
    before.fill(-1);
    std::int32_t highest = -1;
    downs = 0;
    for (std::size_t f = 0; f < ids.size(); ++f) {
        for (int s = 0; s < kPcSlotCount; ++s) {
            const std::int32_t now = ids[f][static_cast<std::size_t>(s)];
            const std::int32_t was = before[static_cast<std::size_t>(s)];
            if (now >= 0 && was < 0) {
                ++downs;
                // It is enough to compare with the highest id so far, as ids are expected to rise
                // with each press; this also catches one used by another slot.
                if (now <= highest) {
                    why = "frame " + show(static_cast<long>(f)) + " slot " + show(s) + " reuses id " + show(now);
                    return false;
                }
                highest = now;
            } else if (now >= 0 && now != was) {
                why = "frame " + show(static_cast<long>(f)) + " slot " + show(s) + " id " + show(was) + " -> " +
                      show(now);
                return false;
            }
        }
        before = ids[f];
    }
    return true;
}

// The CONFIG lines the daemon logged, as "WxH/rotation" each.
std::string config_lines(const std::string& log) {
    std::string out;
    std::size_t at = 0;
    while ((at = log.find("tessild: CONFIG", at)) != std::string::npos) {
        // The search text starts at the match, so the line found is this one and not an earlier
        // one. Its length is above 0, and the step past it below keeps the loop moving.
        const std::string line = log_line_with(log.substr(at), "tessild: CONFIG");
        out += (out.empty() ? "" : " ") + log_field(line, "ui") + "/" + log_field(line, "rotation");
        at += line.size();
    }
    return out;
}

// The bytes the desktop client wrote in a recorded session, sent unchanged in one piece.
void group_replay(Checker& c) {
    c.set_group("replay");
    const std::int64_t groupStart = now_ms();
    const std::string tape = read_file(kRecording);
    // Emptiness is tested on its own, since 0 bytes also divide evenly. The 28 packets of 36 bytes
    // make 1008.
    if (!CHECK(c, "recording packed as whole packets", !tape.empty() && tape.size() % kInputDaemonPacketSize == 0,
               show(static_cast<long>(tape.size())) + " bytes in " + kRecording)) {
        return;
    }
    FakeDevice panel;
    // The panel's range differs from the display's 1080x2400 on purpose of the table: positions
    // that were not scaled to the panel would miss every expected point.
    if (!CHECK(c, "touchscreen created", panel.create({"fts_ts", 0x0418, true, true, false, true, true, 1439, 3199}),
               "uinput refused")) {
        return;
    }
    // Needed after group_ranking, whose settings answer would still name rotation 1.
    clear_tool_outputs();
    set_tool_output("wm size", "Physical size: 1080x2400\n");
    set_tool_output("dumpsys input", "  SurfaceOrientation: 0\n");
    DaemonProcess d;
    d.start(kTessild, {"--socket", "replay_test"});
    if (!CHECK(c, "READY line", wait_ready(d), d.log())) return;
    const std::string ready = ready_of(d);
    CHECK(c, "a 1080x2400 display on the panel's 0..1439 x 0..3199",
          log_field(ready, "display") == "1080x2400" && log_field(ready, "raw") == "(0..1439,0..3199)" &&
              log_field(ready, "touch") == panel.event_path() + "[fts_ts]",
          ready);
    EvdevWatcher w;
    std::string path;
    if (!open_tessil_device(c, w, path)) return;
    DaemonClient client;
    if (!CHECK(c, "client connects", client.connect("replay_test"), "connect failed")) return;

    const std::vector<ReplayStep> table = replay_table();
    std::vector<std::string> frames;
    std::vector<std::array<std::int32_t, kPcSlotCount>> ids;
    // wait_for also asks once more when its time is up: only a new sync report is a frame.
    int lastReport = w.frames;
    // Turns each new sync report into one text line and one row of ids, then clears the events so
    // that the next frame starts with an empty list. It works as long as it is called after every
    // report; two reports between calls would run together into one frame.
    const auto take_frame = [&] {
        if (w.frames == lastReport) return;
        lastReport = w.frames;
        frames.push_back(observed_frame_text(w));
        std::array<std::int32_t, kPcSlotCount> held{};
        for (int s = 0; s < kPcSlotCount; ++s)
            held[static_cast<std::size_t>(s)] = w.slots[static_cast<std::size_t>(s)].trackingId;
        ids.push_back(held);
        w.clear_events();
    };
    w.drain(30);
    w.clear_events();
    // Taken after the drain, so that reports from before the replay are not counted as its frames.
    lastReport = w.frames;
    const std::int64_t t0 = now_ms();
    // All packets in one write: the daemon has to cut the stream into packets by itself, as it
    // must when the link delivers several at once.
    const bool sent = client.send_bytes(reinterpret_cast<const std::uint8_t*>(tape.data()), tape.size());
    CHECK(c, "the " + show(static_cast<long>(tape.size() / kInputDaemonPacketSize)) + " packets sent in one piece",
          sent, "send failed");
    w.wait_for(
        [&] {
            take_frame();
            return frames.size() >= table.size();
        },
        2 * kEventMs);
    // Measured before the extra wait for surplus frames, so that wait does not count as replay
    // time.
    const std::int64_t took = now_ms() - t0;
    // Anything after the last expected frame is a fault too.
    w.wait_for(
        [&] {
            take_frame();
            return false;
        },
        200);

    // Compares by position, so one lost or added frame makes the rows after it fail too: the first
    // failing row is the one to look at. Rows without a frame are still reported.
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string want = table[i].text();
        const std::string got = i < frames.size() ? frames[i] : std::string("(no frame)");
        CHECK(c, "frame " + show(static_cast<long>(i + 1)) + ", " + table[i].what + ": " + want, got == want,
              "got " + got);
    }
    CHECK(c, "no frame beyond the session's " + show(static_cast<long>(table.size())), frames.size() == table.size(),
          [&] {
              std::string extra = show(static_cast<long>(frames.size())) + " frames; after the table:";
              for (std::size_t i = table.size(); i < frames.size(); ++i) extra += "\n  " + frames[i];
              return extra;
          }());
    // SYN_DROPPED means that the watcher's queue in the kernel ran over and events were lost; the
    // frames compared above would then not be what the daemon wrote.
    CHECK(c, "the kernel dropped nothing", w.dropped == 0, show(w.dropped) + " SYN_DROPPED");
    int downs = 0;
    std::string why;
    const bool fresh = replay_ids_fresh(ids, downs, why);
    // The seven are the tap, the drag and the finger joining it, the landscape tap, the touch
    // after F8, and the last two held at the close.
    CHECK(c, "7 touches, each with a fresh tracking id kept until it lifts", fresh && downs == 7,
          why.empty() ? show(downs) + " touches" : why);
    // The log pipe may lag behind the device.
    const std::string wantConfigs = "540x1200/0 1200x540/1 1200x540/3 540x1200/0";
    // A line that has come through in part gives a different text and is simply read again until
    // the time is up, so the comparison below sees the finished log.
    const std::int64_t end = now_ms() + kEventMs;
    while (config_lines(d.log()) != wantConfigs && now_ms() < end) usleep(10000);
    CHECK(c, "the four display configurations taken: " + wantConfigs, config_lines(d.log()) == wantConfigs,
          config_lines(d.log()));
    c.note("replay of " + show(static_cast<long>(tape.size() / kInputDaemonPacketSize)) + " packets took " +
           show(static_cast<long>(took)) + " ms to its last frame");

    client.close();
    CHECK(c, "SIGTERM accepted", d.signal(SIGTERM), "kill failed");
    CHECK(c, "daemon exits 0", d.wait_exit(5000) == 0, d.log());
    c.note("replay group took " + show(static_cast<long>(now_ms() - groupStart)) + " ms");
}

void power_off() {
    // The reboot call ends the machine without flushing stdio, so the summary line would be lost
    // if it were still in the buffer.
    std::fflush(stdout);
    sync();
    reboot(RB_POWER_OFF);
}

int run_as_init() {
    ::mkdir("/proc", 0755);
    ::mkdir("/sys", 0755);
    ::mkdir("/dev", 0755);
    ::mkdir("/tmp", 01777);
    ::mount("proc", "/proc", "proc", 0, nullptr);
    ::mount("sysfs", "/sys", "sysfs", 0, nullptr);
    ::mount("devtmpfs", "/dev", "devtmpfs", 0, nullptr);
    ::mount("tmpfs", "/tmp", "tmpfs", 0, nullptr);
    ::mkdir(kFakeDir, 0755);
    // Line by line, so that what was printed is already out if a later check hangs or the machine
    // stops.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    Checker c;
    c.set_group("kernel");
    std::string machine = read_file("/proc/sys/kernel/osrelease");
    if (!machine.empty() && machine.back() == '\n') machine.pop_back();
    c.note("kernel " + machine);
    // evdev provides the /dev/input/eventN nodes the bench reads, uinput the device through which
    // the daemon and the fake touchscreens are made.
    const bool evdev = CHECK(c, "evdev module loads", load_module("/lib/modules/evdev.ko"), std::strerror(errno));
    const bool uinput = CHECK(c, "uinput module loads", load_module("/lib/modules/uinput.ko"), std::strerror(errno));
    // Without both modules every group below would fail for the same reason, so they are left out;
    // the failed module check still counts, and the portable checks run in any case.
    if (evdev && uinput) {
        const std::int64_t t0 = now_ms();
        // The order matters where groups leave tool answers behind: group_ranking needs the
        // clearing done by group_fallback, and group_replay clears what group_ranking set. Each
        // group ends its daemon, so the next finds a single device with the daemon's identity.
        group_session(c);
        group_clients(c);
        group_flood(c, "flood", 50);
        group_flood(c, "flood-desktop", 300);
        group_mirror(c);
        group_mirror_start(c);
        group_mirror_type_a(c);
        group_mirror_protocol_a(c);
        group_fallback(c);
        group_ranking(c);
        group_replay(c);
        c.note("checks took " + std::to_string(now_ms() - t0) + " ms");
    }
    c.set_group("portable");
    run_portable_checks(c);
    std::printf("%d passed, %d failed\n", c.passed(), c.failed());
    // Has to end the machine here: a first process that returns from main makes the kernel panic.
    power_off();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The name it was started under chooses the role; without a slash the whole of argv[0] is the
    // name.
    const char* base = std::strrchr(argv[0], '/');
    base = base ? base + 1 : argv[0];
    // Comes before everything else, as the daemon reads this process's output as the tool's answer
    // and any other line would spoil it.
    if (std::strcmp(base, "sh") == 0) return mini_shell(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--portable-checks") == 0) {
        Checker c;
        c.set_group("portable");
        run_portable_checks(c);
        std::printf("%d passed, %d failed\n", c.passed(), c.failed());
        // Here the exit code carries the result, as there is a caller to read it; the booted bench
        // has none and reports through its printed lines.
        return c.failed() == 0 ? 0 : 1;
    }
    // Mounting file systems and powering off are kept for process 1. Started by hand on a working
    // machine, the program gets as far as the usage line.
    if (getpid() == 1) return run_as_init();
    std::fprintf(stderr, "usage: boot as /init, run as sh -c, or --portable-checks\n");
    return 2;
}
