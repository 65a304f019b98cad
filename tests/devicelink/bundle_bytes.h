/*
 * Builds executable images with an adb bundle at the end, either well-formed or wrong on purpose.
 * The trailer and manifest pieces write whatever offsets, sizes and counts they are given without
 * checking them, and are joined in any order, while the complete image takes its tail from the
 * production builder.
 */
#pragma once
// Hand-made bundle pieces for crafted, broken and hostile executables.
#include <cstdint>
#include <string>
#include <vector>

#include "devicelink/bundle_format.h"

using Bytes = std::vector<std::uint8_t>;

// Writes the lowest byte first: 0x1234 with width 2 gives 34 12. Higher bytes are dropped, and
// width must not exceed 8.
inline void put_le(Bytes& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline Bytes trailer_bytes(std::uint64_t manifestOffset, std::uint64_t manifestSize,
                           const std::string& magic = std::string(kAdbBundleMagic)) {
    Bytes out(magic.begin(), magic.end());
    put_le(out, manifestOffset, 8);
    put_le(out, manifestSize, 8);
    return out;
}

struct RawEntry {
    std::string name;
    std::uint64_t offset;
    std::uint64_t size;
};

inline Bytes manifest_bytes(const std::vector<RawEntry>& entries, std::uint32_t version = 1, std::int64_t count = -1) {
    Bytes out;
    put_le(out, version, 4);
    // A negative count means the true number of entries; any other value is written as it is, even
    // if it contradicts the list.
    put_le(out, count < 0 ? entries.size() : static_cast<std::uint64_t>(count), 4);
    for (const RawEntry& e : entries) {
        put_le(out, e.name.size(), 2);
        out.insert(out.end(), e.name.begin(), e.name.end());
        put_le(out, e.offset, 8);
        put_le(out, e.size, 8);
    }
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes filled(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

// A program image of imageSize bytes followed by a well-formed bundle of the given files.
inline Bytes bundled_executable(std::size_t imageSize, const std::vector<AdbBundleFile>& files) {
    Bytes exe = filled(imageSize, 'M');
    // The tail is appended at offset imageSize, so the builder needs that number.
    const Bytes tail = build_adb_bundle_tail(imageSize, files);
    exe.insert(exe.end(), tail.begin(), tail.end());
    return exe;
}

inline std::vector<AdbBundleFile> standard_adb_files() {
    return {{std::string(kAdbExeName), Bytes(3000, 'A')},
            {std::string(kAdbWinApiName), Bytes(1500, 'W')},
            {std::string(kAdbWinUsbApiName), Bytes(700, 'U')}};
}
