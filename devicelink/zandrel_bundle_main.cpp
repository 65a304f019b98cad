// zandrel-bundle: appends adb.exe, AdbWinApi.dll and AdbWinUsbApi.dll to a zandrel.exe as the adb
// bundle, so the program runs on a PC without adb installed.
//
//   zandrel-bundle ZANDREL_EXE PLATFORM_TOOLS_DIR [OUTPUT_EXE]
//
// Without OUTPUT_EXE the executable is rewritten in place (through a temporary file). A bundle
// already on the executable is replaced, never stacked.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "devicelink/bundle_format.h"

namespace {

// Replaces bytes with the whole file. An empty file is a success with no bytes; when the file
// cannot be opened, bytes stays as it was.
bool read_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    std::FILE* in = std::fopen(path.string().c_str(), "rb");
    if (in == nullptr) return false;
    bytes.clear();
    std::uint8_t buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), in)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
    const bool ok = std::ferror(in) == 0;
    std::fclose(in);
    return ok;
}

bool write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& image,
                const std::vector<std::uint8_t>& tail) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
    // Closing flushes what is still buffered, so a disk that fills up only now is caught by the
    // test below.
    out.close();
    return static_cast<bool>(out);
}

// Length of the executable image before an existing bundle (the whole file when there is none).
std::uint64_t image_size_without_bundle(const std::vector<std::uint8_t>& file) {
    // Taking the last kAdbBundleTrailerSize bytes of a shorter span would be undefined.
    if (file.size() < kAdbBundleTrailerSize) return file.size();
    const std::span<const std::uint8_t> all(file);
    AdbBundleTrailer trailer;
    // A trailer or manifest that does not parse counts as no bundle, and the whole file is kept as
    // program.
    if (!parse_adb_bundle_trailer(all.last(kAdbBundleTrailerSize), file.size(), trailer, nullptr)) return file.size();
    std::vector<AdbBundleEntry> entries;
    if (!parse_adb_bundle_manifest(all.subspan(trailer.manifestOffset, trailer.manifestSize), trailer.manifestOffset,
                                   entries, nullptr)) {
        return file.size();
    }
    // The bundle begins at the lowest offset in use. With files at 1000 and 5000 and the manifest
    // at 9000, the program is the first 1000 bytes. Empty entries occupy nothing, so their offsets
    // are ignored.
    std::uint64_t start = trailer.manifestOffset;
    for (const AdbBundleEntry& entry : entries) {
        if (entry.size > 0 && entry.offset < start) start = entry.offset;
    }
    return start;
}

int usage() {
    // The names go to %s through data(), so these constants must stay null-terminated.
    std::fprintf(stderr,
                 "usage: zandrel-bundle ZANDREL_EXE PLATFORM_TOOLS_DIR [OUTPUT_EXE]\n"
                 "  appends %s, %s and %s from PLATFORM_TOOLS_DIR to ZANDREL_EXE\n",
                 kAdbExeName.data(), kAdbWinApiName.data(), kAdbWinUsbApiName.data());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) return usage();
    const std::filesystem::path exe = argv[1];
    const std::filesystem::path tools = argv[2];
    const std::filesystem::path output = argc == 4 ? std::filesystem::path(argv[3]) : exe;

    std::vector<std::uint8_t> image;
    if (!read_file(exe, image)) {
        std::fprintf(stderr, "zandrel-bundle: cannot read %s\n", exe.string().c_str());
        return 1;
    }
    const std::uint64_t imageSize = image_size_without_bundle(image);
    if (imageSize != image.size()) {
        std::fprintf(stderr, "zandrel-bundle: replacing the bundle already on %s\n", exe.string().c_str());
        // Cuts only the copy in memory; the file on disk is untouched so far.
        image.resize(static_cast<std::size_t>(imageSize));
    }

    std::vector<AdbBundleFile> files;
    // All three files are read before anything is written, so a missing one leaves the output as
    // it was.
    for (const std::string_view name : {kAdbExeName, kAdbWinApiName, kAdbWinUsbApiName}) {
        AdbBundleFile file{std::string(name), {}};
        const std::filesystem::path source = tools / file.name;
        if (!read_file(source, file.bytes)) {
            std::fprintf(stderr, "zandrel-bundle: cannot read %s\n", source.string().c_str());
            return 1;
        }
        files.push_back(std::move(file));
    }
    // Needs the size after the old bundle was cut, since the tail is written directly behind the
    // image.
    const std::vector<std::uint8_t> tail = build_adb_bundle_tail(image.size(), files);

    std::filesystem::path temporary = output;
    // += adds to the file name without a separator, giving "zandrel.exe.bundle-tmp" in the
    // output's own directory, so the rename stays within one volume.
    temporary += ".bundle-tmp";
    if (!write_file(temporary, image, tail)) {
        std::fprintf(stderr, "zandrel-bundle: cannot write %s\n", temporary.string().c_str());
        std::filesystem::remove(temporary);
        return 1;
    }
    std::error_code renameError;
    // Until this step an existing output keeps its old content, which matters when it is also the
    // input. The error_code form does not throw on a failed rename, so the temporary file can
    // still be removed below.
    std::filesystem::rename(temporary, output, renameError);
    if (renameError) {
        std::fprintf(stderr, "zandrel-bundle: cannot replace %s: %s\n", output.string().c_str(),
                     renameError.message().c_str());
        std::filesystem::remove(temporary);
        return 1;
    }
    std::printf("%s: %llu bytes of program, %llu bytes of adb bundle\n", output.string().c_str(),
                static_cast<unsigned long long>(image.size()), static_cast<unsigned long long>(tail.size()));
    return 0;
}
