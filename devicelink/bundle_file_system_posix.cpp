// Builds other than Windows have no bundle to read and no adb to find: every lookup comes back empty.
#include "devicelink/bundle_file_system.h"

namespace {
class NoBundleFileSystem final : public BundleFileSystem {
public:
    std::string executable_path() override { return {}; }
    std::string temp_directory() override { return {}; }
    PathKind path_kind(const std::string&) override { return PathKind::Missing; }
    bool file_size(const std::string&, std::uint64_t&) override { return false; }
    std::unique_ptr<BundleReadFile> open_read(const std::string&) override { return nullptr; }
    std::unique_ptr<BundleWriteFile> create_new(const std::string&) override { return nullptr; }
    bool create_directory(const std::string&) override { return false; }
    bool replace_file(const std::string&, const std::string&) override { return false; }
    void remove_file(const std::string&) override {}
    std::uint32_t process_id() override { return 0; }
};
}  // namespace

BundleFileSystem& platform_bundle_file_system() {
    static NoBundleFileSystem fs;
    return fs;
}
