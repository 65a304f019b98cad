// Streams of whole and split frames through the whole screen receiver over loopback TCP, with
// every kind of break: parts lost, sent in another order, sent twice, overlapping, refused as
// invalid (a part count that differs, a frame with a hole), damaged JPEGs; frames cut short by
// the next one (its part overtaking this frame's last); whole frames that fail, also right behind
// a split frame still decoding; reconnects and size changes in the middle.
//
// Every part is one flat colour of its own content (a picture's content ids, drawn from a palette
// far apart in every channel, on cells of 16 pixels so each JPEG block is flat): a model of the
// stream knows, pixel by pixel, the latest content received on the connection. The invariant: a
// split frame whose parts all arrived, none refused, each decoded or a skip part, is published;
// nothing else split is; a whole frame that fails never is (one that decodes may be pushed out of
// the decode queue unseen); and every pixel of every picture published holds the latest content
// received for it (black where nothing came since the connect or the size change; for a part of a
// frame let go unfinished or refused, whose decode may be cancelled, that content or the one before). Each input
// starts on a new connection and ends with a whole frame the fuzzer waits for: by then every frame
// before it was resolved, in order.
//
// The input, byte by byte: op = b % 16. 0..8 a split frame: a layout byte (columns 1 + l % 4, rows
// 1 + l / 4 % 4 of the picture's cells; bit 0x10: JPEGs at half size, scaled up), a flags byte
// (0x01 parts shuffled, 0x02 its last part overtaken by the next frame's first, 0x04 a part
// overlapping another, 0x08 a part with another part count, 0x10 a hole: one part left out and the
// others claiming one part less), then one byte per part (p % 8: 0..3 a JPEG, 4 a skip part, 5 a
// damaged JPEG, 6 never sent, 7 sent twice). 9..11 a whole frame, 12 a damaged whole frame, 13 a
// reconnect (a byte: bit 0x01 with frames in flight, and then bit 0x02 its last message cut in
// half), 14 the other picture size, 15 a wait until everything sent so far was resolved.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "app/shared/shared_view_state.h"
#include "app/shared/tcp_socket.h"
#include "mirror/jpeg_decoder.h"
#include "mirror/screen_receiver.h"
#include "tests/tools/phonesim/frame_source.h"
#include "tests/tools/phonesim/jpeg_damage.h"
#include "tests/tools/phonesim/zdm2_writer.h"

namespace {

constexpr int kCell = 16;
struct Size {
    int cellsX;
    int cellsY;
};
constexpr Size kSizes[2] = {{4, 4}, {3, 4}};
constexpr int kMaxItems = 40;
constexpr int kQuality = 95;
constexpr int kChannelTolerance = 40;  // palette levels are 85 apart
constexpr auto kResolvedLimit = std::chrono::seconds(60);

std::string g_checking;  // the connection being checked, for a failure's message

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "split_stream_fuzzer: %s%s\n", g_checking.c_str(), what.c_str());
    std::abort();
}

// Content id 0 is black (nothing received); every other id has a colour of 63 non-black ones.
void colour_of(std::uint32_t content, std::uint8_t out[3]) {
    const int c = content == 0 ? 0 : 1 + static_cast<int>(content % 63);
    out[0] = static_cast<std::uint8_t>((c & 3) * 85);
    out[1] = static_cast<std::uint8_t>(((c >> 2) & 3) * 85);
    out[2] = static_cast<std::uint8_t>(((c >> 4) & 3) * 85);
}

struct Rect {
    int x, y, w, h;  // in cells
};

bool overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// A picture of content ids, one per cell.
struct Canvas {
    int cellsX = 0;
    int cellsY = 0;
    std::vector<std::uint32_t> cells;
    bool sized(int x, int y) const { return cellsX == x && cellsY == y; }
    void reset(int x, int y) {
        cellsX = x;
        cellsY = y;
        cells.assign(static_cast<std::size_t>(x) * y, 0);
    }
    void fill(const Rect& r, std::uint32_t content) {
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) cells[static_cast<std::size_t>(y) * cellsX + x] = content;
    }
};

// The model's reference: per cell, every content the receiver may hold there. A part of a frame let
// go unfinished or refused may have its decode cancelled, so its cell holds either its content or
// what it held before; a picture published tells which.
struct Reference {
    int cellsX = 0;
    int cellsY = 0;
    std::vector<std::vector<std::uint32_t>> cells;
    bool sized(int x, int y) const { return cellsX == x && cellsY == y; }
    void reset(int x, int y) {
        cellsX = x;
        cellsY = y;
        cells.assign(static_cast<std::size_t>(x) * y, {0});
    }
    void take(const Canvas& c) {
        reset(c.cellsX, c.cellsY);
        for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = {c.cells[i]};
    }
    void fill(const Rect& r, std::uint32_t content, bool maybe) {
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) {
                std::vector<std::uint32_t>& options = cells[static_cast<std::size_t>(y) * cellsX + x];
                if (!maybe) options.clear();
                options.push_back(content);
            }
    }
};

std::vector<std::uint8_t> encode(const Canvas& c, int encodedWidth, int encodedHeight) {
    std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(encodedWidth) * encodedHeight * 4, 255);
    const int cellW = encodedWidth / c.cellsX;
    const int cellH = encodedHeight / c.cellsY;
    for (int y = 0; y < encodedHeight; ++y)
        for (int x = 0; x < encodedWidth; ++x) {
            std::uint8_t colour[3];
            colour_of(c.cells[static_cast<std::size_t>(y / cellH) * c.cellsX + x / cellW], colour);
            std::copy(colour, colour + 3, &bgrx[(static_cast<std::size_t>(y) * encodedWidth + x) * 4]);
        }
    std::vector<std::uint8_t> jpeg;
    if (!phonesim::encode_jpeg(bgrx.data(), encodedWidth, encodedWidth * 4, encodedHeight, kQuality, jpeg))
        broken("cannot encode");
    return jpeg;
}

// A JPEG damaged so that the receiver's decoder refuses it: a Huffman-table byte changed, or cut
// short (also when the changed table still reads).
void damage(std::vector<std::uint8_t>& jpeg, int width, int height, bool huffman) {
    static JpegDecoder probe;
    if (huffman && phonesim::damage_jpeg(jpeg, phonesim::JpegDamage::HuffmanByte)) {
        std::vector<std::uint8_t> scratch(static_cast<std::size_t>(width) * height * 4);
        if (!probe.decode_bgrx(jpeg.data(), jpeg.size(), scratch.data(), width, width * 4, height)) return;
    }
    jpeg.resize(std::min<std::size_t>(jpeg.size(), 24));
}

// One message of the stream, with what the model needs of it.
struct Message {
    std::vector<std::uint8_t> bytes;
    bool whole = false;
    std::int64_t frameId = 0;
    // Whole frames: the picture (decodes) or none (damaged).
    bool decodes = false;
    Canvas picture;
    // Split parts.
    int index = 0;
    int partCount = 0;
    int cellsX = 0;
    int cellsY = 0;
    Rect rect{};
    enum Kind { Jpeg, Skip, Damaged } kind = Jpeg;
    std::uint32_t content = 0;
};

// A frame as the receiver assembles it, resolved in turn.
struct Frame {
    bool whole = false;
    std::int64_t frameId = 0;
    bool decodes = false;  // whole
    Canvas picture;        // whole
    int partCount = 0;
    int cellsX = 0;
    int cellsY = 0;
    bool complete = false;
    std::vector<const Message*> parts;
};

struct Connection {
    std::vector<Message> messages;
};

// What the receiver publishes, in order.
struct Seen {
    std::int64_t frameId;
    int width;
    int height;
    std::shared_ptr<const PixelBuffer> pixels;
};
std::mutex g_seenMutex;
std::condition_variable g_seenChanged;
std::vector<Seen> g_seen;

struct Bench {
    SharedViewState shared;
    SocketHandle listener = kInvalidSocketHandle;
    SocketHandle peer = kInvalidSocketHandle;
    std::uint16_t port = 0;
    Receiver* receiver = nullptr;  // left running to the end of the process

    Bench() {
        listener = tcp_listen_loopback(port);
        if (listener == kInvalidSocketHandle) broken("cannot listen");
        ScreenReceiverOptions options;
        options.silenceLimit = std::chrono::minutes(10);
        options.retryWaiter = [](std::chrono::milliseconds) {};
        options.published = [](const PublishedPicture& p) {
            {
                std::lock_guard<std::mutex> lock(g_seenMutex);
                g_seen.push_back({p.captureTimeNs, p.width, p.height, p.pixels});
            }
            g_seenChanged.notify_all();
        };
        receiver = new Receiver(shared, "127.0.0.1", port, nullptr, options);
        receiver->start();
    }
    void reconnect() {
        tcp_close(peer);
        peer = tcp_accept(listener);
        if (peer == kInvalidSocketHandle) broken("the receiver never connected again");
    }
    void send(const std::vector<std::uint8_t>& bytes) {
        if (!tcp_send_all(peer, bytes.data(), bytes.size())) broken("the receiver left the connection");
    }
};

phonesim::WireHeader header_for(int type, int encodedWidth, int encodedHeight, std::int64_t frameId,
                                std::size_t payload) {
    phonesim::WireHeader h;
    h.type = type;
    h.encodedWidth = encodedWidth;
    h.encodedHeight = encodedHeight;
    h.payloadLength = static_cast<std::uint32_t>(payload);
    h.frameId = frameId;
    for (int i = 0; i < 5; ++i) h.times[i] = frameId + i + 1;
    return h;
}

Message whole_message(const Canvas& picture, std::int64_t frameId, bool decodes, bool huffman) {
    Message m;
    m.whole = true;
    m.frameId = frameId;
    m.decodes = decodes;
    m.picture = picture;
    const int w = picture.cellsX * kCell;
    const int h = picture.cellsY * kCell;
    std::vector<std::uint8_t> jpeg = encode(picture, w, h);
    if (!decodes) damage(jpeg, w, h, huffman);
    m.bytes = phonesim::build_message(header_for(2, w, h, frameId, jpeg.size()), nullptr, jpeg);
    return m;
}

Message part_message(const Message& shape, bool half, bool huffman) {
    Message m = shape;
    const int pw = m.rect.w * kCell;
    const int ph = m.rect.h * kCell;
    const int ew = half ? pw / 2 : pw;
    const int eh = half ? ph / 2 : ph;
    std::vector<std::uint8_t> jpeg;
    if (m.kind != Message::Skip) {
        Canvas flat;
        flat.reset(1, 1);
        flat.cells[0] = m.content;
        jpeg = encode(flat, ew, eh);
        if (m.kind == Message::Damaged) damage(jpeg, ew, eh, huffman);
    }
    phonesim::WirePart part;
    part.index = m.index;
    part.count = m.partCount;
    part.frameWidth = m.cellsX * kCell;
    part.frameHeight = m.cellsY * kCell;
    part.x = m.rect.x * kCell;
    part.y = m.rect.y * kCell;
    part.width = pw;
    part.height = ph;
    m.bytes = phonesim::build_message(header_for(half ? 8 : 7, ew, eh, m.frameId, jpeg.size()), &part, jpeg);
    return m;
}

// The receiver's assembly of split frames, message by message (its rules, written again).
std::vector<Frame> assemble(const std::vector<Message>& messages) {
    std::vector<Frame> frames;
    Frame current;
    bool open = false;
    const auto let_go = [&] {
        if (open) frames.push_back(current);
        open = false;
    };
    for (const Message& m : messages) {
        if (m.whole) {
            let_go();
            Frame f;
            f.whole = true;
            f.frameId = m.frameId;
            f.decodes = m.decodes;
            f.picture = m.picture;
            frames.push_back(f);
            continue;
        }
        if (!open || current.frameId != m.frameId) {
            let_go();
            current = Frame{};
            current.frameId = m.frameId;
            current.partCount = m.partCount;
            current.cellsX = m.cellsX;
            current.cellsY = m.cellsY;
            open = true;
        }
        bool valid = current.partCount == m.partCount && current.cellsX == m.cellsX && current.cellsY == m.cellsY;
        for (const Message* p : current.parts)
            if (p->index == m.index || overlap(p->rect, m.rect)) valid = false;
        if (!valid) {
            let_go();
            continue;
        }
        current.parts.push_back(&m);
        if (static_cast<int>(current.parts.size()) < current.partCount) continue;
        int area = 0;
        for (const Message* p : current.parts) area += p->rect.w * p->rect.h;
        current.complete = area == current.cellsX * current.cellsY;
        let_go();
    }
    let_go();  // the wait at the end sends a whole frame, which lets go of it too
    return frames;
}

// What the model made of a connection's frames so far, for a failure's message.
std::string story(const std::vector<Frame>& frames, std::size_t upTo) {
    std::string out;
    for (std::size_t n = 0; n <= upTo && n < frames.size(); ++n) {
        const Frame& f = frames[n];
        out += "\n  " + std::to_string(n) + (f.whole ? (f.decodes ? " whole" : " whole, damaged") : " split");
        out += " " + std::to_string(f.cellsX ? f.cellsX : f.picture.cellsX) + "x" +
               std::to_string(f.cellsY ? f.cellsY : f.picture.cellsY) + " cells";
        if (f.whole) continue;
        out += f.complete ? ", complete:" : ", cut short or refused:";
        for (const Message* p : f.parts)
            out += " #" + std::to_string(p->index) +
                   (p->kind == Message::Skip      ? "skip"
                    : p->kind == Message::Damaged ? "damaged"
                                                  : "=" + std::to_string(p->content));
    }
    return out;
}

bool holds(const std::uint8_t* px, std::uint32_t content) {
    std::uint8_t colour[3];
    colour_of(content, colour);
    for (int c = 0; c < 3; ++c)
        if (std::abs(px[c] - colour[c]) > kChannelTolerance) return false;
    return true;
}

// Every pixel holds one content the model allows for its cell, the same over the cell; the model
// then knows which.
void check_picture(const Seen& seen, Reference& expected, const std::vector<Frame>& frames, std::size_t frame) {
    if (seen.width != expected.cellsX * kCell || seen.height != expected.cellsY * kCell || !seen.pixels)
        broken("frame " + std::to_string(frame) + " published with the wrong size" + story(frames, frame));
    for (int cy = 0; cy < expected.cellsY; ++cy)
        for (int cx = 0; cx < expected.cellsX; ++cx) {
            std::vector<std::uint32_t>& options = expected.cells[static_cast<std::size_t>(cy) * expected.cellsX + cx];
            bool found = false;
            for (std::uint32_t content : options) {
                bool all = true;
                for (int y = cy * kCell; all && y < (cy + 1) * kCell; ++y)
                    for (int x = cx * kCell; all && x < (cx + 1) * kCell; ++x)
                        all = holds(&(*seen.pixels)[(static_cast<std::size_t>(y) * seen.width + x) * 4], content);
                if (!all) continue;
                options = {content};
                found = true;
                break;
            }
            if (found) continue;
            const std::uint8_t* px =
                &(*seen.pixels)[(static_cast<std::size_t>(cy) * kCell * seen.width + cx * kCell) * 4];
            std::string allowed;
            for (std::uint32_t content : options) allowed += " " + std::to_string(content);
            broken("frame " + std::to_string(frame) + ": cell " + std::to_string(cx) + "," + std::to_string(cy) +
                   " does not hold the latest content there (one of" + allowed + "; shows " + std::to_string(px[0]) +
                   "," + std::to_string(px[1]) + "," + std::to_string(px[2]) + ")" + story(frames, frame));
        }
}

// Resolves the frames of one connection against the model's reference, in order, beside what the
// receiver published from `next` on. A connection cut with frames in flight shows those resolved before its end, in order, and no more.
void check_connection(const std::vector<Frame>& frames, bool cut, const std::vector<Seen>& seen, std::size_t& next) {
    Reference reference;  // nothing yet
    for (std::size_t n = 0; n < frames.size(); ++n) {
        const Frame& f = frames[n];
        const bool seenNext = next < seen.size() && seen[next].frameId == f.frameId;
        if (f.whole) {
            if (!f.decodes || !seenNext) continue;  // failed, or pushed out of the decode queue
            reference.take(f.picture);
            check_picture(seen[next++], reference, frames, n);
            continue;
        }
        const bool anyFailed =
            std::any_of(f.parts.begin(), f.parts.end(), [](const Message* p) { return p->kind == Message::Damaged; });
        if (!reference.sized(f.cellsX, f.cellsY)) reference.reset(f.cellsX, f.cellsY);
        for (const Message* p : f.parts)
            if (p->kind == Message::Jpeg) reference.fill(p->rect, p->content, !f.complete);
        if (!f.complete || anyFailed) continue;
        if (!seenNext && cut) return;  // the connection ended before its turn
        if (!seenNext)
            broken("split frame " + std::to_string(n) + " (" + std::to_string(f.parts.size()) +
                   " parts, each decoded or skipped) was never published" + story(frames, n));
        check_picture(seen[next++], reference, frames, n);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Bench bench;
    static std::int64_t frameId = 0;
    static std::uint32_t content = 0;
    {
        std::lock_guard<std::mutex> lock(g_seenMutex);
        g_seen.clear();
    }
    bench.reconnect();

    std::vector<std::vector<Message>> connections(1);
    int sizeIndex = 0;
    std::size_t pos = 0;
    const auto next_byte = [&]() -> std::uint8_t { return pos < size ? data[pos++] : 0; };
    // A part held back to go out after the next frame's first message.
    std::vector<Message> heldBack;
    const auto emit_first = [&](std::vector<Message>& out, Message m) {
        out.push_back(std::move(m));
        for (Message& held : heldBack) out.push_back(std::move(held));
        heldBack.clear();
    };
    // The whole frame each wait sends, one flat content over the picture.
    const auto resolved_frame = [&](std::vector<Message>& out) {
        for (Message& held : heldBack) out.push_back(std::move(held));
        heldBack.clear();
        Canvas c;
        c.reset(kSizes[sizeIndex].cellsX, kSizes[sizeIndex].cellsY);
        std::fill(c.cells.begin(), c.cells.end(), ++content);
        out.push_back(whole_message(c, ++frameId, true, false));
    };
    std::vector<std::vector<std::size_t>> waits(1);
    std::vector<bool> cut(1, false);                  // the connection ended with frames in flight
    std::vector<std::vector<std::uint8_t>> tails(1);  // the start of a message, then the end of it
    std::mt19937 shuffle(static_cast<std::uint32_t>(size));
    for (int item = 0; pos < size && item < kMaxItems; ++item) {
        std::vector<Message>& messages = connections.back();
        const int op = next_byte() % 16;
        const Size s = kSizes[sizeIndex];
        if (op <= 8) {
            const std::uint8_t layout = next_byte();
            const std::uint8_t flags = next_byte();
            int cols = std::min(1 + layout % 4, s.cellsX);
            int rows = std::min(1 + layout / 4 % 4, s.cellsY);
            if (cols * rows < 2) cols = 2;
            const bool half = (layout & 0x10) != 0;
            const int count = cols * rows;
            const bool hole = (flags & 0x10) != 0 && count >= 3;
            ++frameId;
            std::vector<Message> parts;
            for (int i = 0; i < count; ++i) {
                Message shape;
                shape.frameId = frameId;
                shape.index = i;
                shape.partCount = hole ? count - 1 : count;
                shape.cellsX = s.cellsX;
                shape.cellsY = s.cellsY;
                const int c = i % cols;
                const int r = i / cols;
                shape.rect = {s.cellsX * c / cols, s.cellsY * r / rows, s.cellsX * (c + 1) / cols - s.cellsX * c / cols,
                              s.cellsY * (r + 1) / rows - s.cellsY * r / rows};
                const std::uint8_t p = next_byte();
                const int kind = p % 8;
                shape.kind = kind == 4 ? Message::Skip : kind == 5 ? Message::Damaged : Message::Jpeg;
                shape.content = ++content;
                if (hole && i == count - 1) continue;  // the hole: its index is past the part count
                if (kind == 6) continue;               // never sent
                parts.push_back(part_message(shape, half && shape.rect.w * kCell >= 2, (p & 0x08) != 0));
                if (kind == 7) parts.push_back(parts.back());
            }
            if ((flags & 0x01) != 0) std::shuffle(parts.begin(), parts.end(), shuffle);
            if ((flags & 0x04) != 0 && parts.size() >= 2) {
                Message twin = parts[0];
                twin.index = parts[1].index;
                twin.kind = Message::Jpeg;
                twin.content = ++content;
                parts.insert(parts.begin() + 1, part_message(twin, false, false));
            }
            if ((flags & 0x08) != 0 && !parts.empty() && count + 1 <= 24) {
                Message other = parts.back();
                other.partCount = count + 1;
                parts.back() = part_message(other, false, false);
            }
            std::vector<Message> overtaken;
            if ((flags & 0x02) != 0 && parts.size() >= 2) {
                overtaken.push_back(std::move(parts.back()));
                parts.pop_back();
            }
            for (std::size_t i = 0; i < parts.size(); ++i) {
                if (i == 0) emit_first(messages, std::move(parts[i]));
                else messages.push_back(std::move(parts[i]));
            }
            for (Message& held : overtaken) heldBack.push_back(std::move(held));
        } else if (op <= 12) {
            Canvas c;
            c.reset(s.cellsX, s.cellsY);
            for (std::uint32_t& cell : c.cells) cell = ++content;
            emit_first(messages, whole_message(c, ++frameId, op != 12, (next_byte() & 1) != 0));
        } else if (op == 13) {
            // Either once everything sent was resolved, or with frames still in flight (bit 0x02:
            // the last message only half sent, so never received).
            const std::uint8_t how = next_byte();
            if ((how & 1) == 0) {
                resolved_frame(messages);
                waits.back().push_back(messages.size());
            } else {
                for (Message& held : heldBack) messages.push_back(std::move(held));
                heldBack.clear();
                cut.back() = true;
                // Only a message sent after the last wait: the wait's whole frame came in full.
                if ((how & 0x02) != 0 && !messages.empty() &&
                    (waits.back().empty() || waits.back().back() < messages.size())) {
                    const std::vector<std::uint8_t>& bytes = messages.back().bytes;
                    tails.back().assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
                    messages.pop_back();
                }
                waits.back().push_back(messages.size());
            }
            connections.emplace_back();
            waits.emplace_back();
            cut.push_back(false);
            tails.emplace_back();
        } else if (op == 14) {
            sizeIndex = 1 - sizeIndex;
        } else {
            resolved_frame(messages);
            waits.back().push_back(messages.size());
        }
    }
    resolved_frame(connections.back());
    waits.back().push_back(connections.back().size());

    // Send, waiting where asked until the whole frame sent last shows.
    for (std::size_t c = 0; c < connections.size(); ++c) {
        if (c > 0) bench.reconnect();
        std::size_t sent = 0;
        for (std::size_t until : waits[c]) {
            std::vector<std::uint8_t> wire;
            for (; sent < until; ++sent)
                wire.insert(wire.end(), connections[c][sent].bytes.begin(), connections[c][sent].bytes.end());
            const bool ends = cut[c] && until == waits[c].back();
            if (ends) wire.insert(wire.end(), tails[c].begin(), tails[c].end());
            bench.send(wire);
            if (ends) break;  // no wait: the connection ends at once
            const std::int64_t awaited = connections[c][until - 1].frameId;
            std::unique_lock<std::mutex> lock(g_seenMutex);
            if (!g_seenChanged.wait_for(lock, kResolvedLimit,
                                        [&] { return !g_seen.empty() && g_seen.back().frameId == awaited; }))
                broken("the picture stopped: the whole frame sent last never showed");
        }
    }

    std::vector<Seen> seen;
    {
        std::lock_guard<std::mutex> lock(g_seenMutex);
        seen = std::move(g_seen);
        g_seen.clear();
    }
    std::size_t next = 0;
    for (std::size_t c = 0; c < connections.size(); ++c) {
        g_checking = "connection " + std::to_string(c + 1) + " of " + std::to_string(connections.size()) +
                     (cut[c] ? " (cut with frames in flight): " : ": ");
        check_connection(assemble(connections[c]), cut[c], seen, next);
    }
    g_checking.clear();
    if (next != seen.size())
        broken("a frame was published that should not have been (" + std::to_string(seen.size() - next) +
               " more than expected)");
    return 0;
}
