// The standalone decode the whole-program benchmark compares the program's decode stage with: the
// JPEG files of one picture (a whole frame, or the parts of a split frame) decoded one after the
// other into buffers that are reused, as often a second as the stream brings pictures.
//
// usage: jpeg_decode_probe SECONDS RATE FILE...
// Prints "probe decodeMs median=M mean=A p90=P n=N": per round, the time of all files together.
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

struct Jpeg {
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> pixels;
    int width = 0;
    int height = 0;
};

bool load(const char* path, tjhandle tj, Jpeg& out) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    unsigned char chunk[65536];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.bytes.insert(out.bytes.end(), chunk, chunk + n);
    std::fclose(f);
    int subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj, out.bytes.data(), static_cast<unsigned long>(out.bytes.size()), &out.width, &out.height,
                            &subsampling, &colorspace) != 0)
        return false;
    out.pixels.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: jpeg_decode_probe SECONDS RATE FILE...\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const double rate = std::max(0.1, std::atof(argv[2]));
    tjhandle tj = tjInitDecompress();
    std::vector<Jpeg> files(static_cast<std::size_t>(argc - 3));
    for (int i = 3; i < argc; ++i) {
        if (!tj || !load(argv[i], tj, files[static_cast<std::size_t>(i - 3)])) {
            std::fprintf(stderr, "jpeg_decode_probe: cannot read %s\n", argv[i]);
            return 1;
        }
    }
    using clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / rate));
    const auto end = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
    auto next = clock::now();
    std::vector<double> rounds;
    while (clock::now() < end) {
        std::this_thread::sleep_until(next);
        next += interval;
        const auto t0 = clock::now();
        for (Jpeg& j : files) {
            if (tjDecompress2(tj, j.bytes.data(), static_cast<unsigned long>(j.bytes.size()), j.pixels.data(), j.width,
                              j.width * 4, j.height, TJPF_BGRX, TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT) != 0) {
                std::fprintf(stderr, "jpeg_decode_probe: decode failed\n");
                return 1;
            }
        }
        rounds.push_back(std::chrono::duration<double, std::milli>(clock::now() - t0).count());
    }
    tjDestroy(tj);
    if (rounds.empty()) return 1;
    std::vector<double> sorted = rounds;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double r : rounds) sum += r;
    std::printf("probe decodeMs median=%.3f mean=%.3f p90=%.3f n=%zu\n", sorted[sorted.size() / 2], sum / rounds.size(),
                sorted[sorted.size() * 9 / 10], rounds.size());
    return 0;
}
