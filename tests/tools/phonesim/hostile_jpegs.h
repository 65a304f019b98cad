#pragma once
// JPEGs written by hand as a hostile encoder could write them: each stays within the decoder's
// scan limit, or seems to, but makes the library work through every block of the picture many
// times over for a few bytes. The pictures are of 8-bit components sampled alike (grey for one).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace phonesim {

enum class JpegCoding { Huffman, Arithmetic };

// A DC scan of every component, then scans of coefficients 1..63 of the first, `scans` in all,
// none with entropy-coded data. With restarts every `restartBlocks` MCUs (0: none) the arithmetic
// decoder starts afresh on each and decodes it from zeros.
std::vector<std::uint8_t> empty_scans_jpeg(JpegCoding coding, int width, int height, int components, int scans,
                                           int restartBlocks);

// Scans of every component's DC (or, with acScans, of coefficients 1..63 of the first) restarting
// after every MCU, whose data is the restart marker alone: each sets the decoder on an MCU of zero
// bits. As many scans as fit in maxBytes, at most `scans`. Huffman coding decodes an AC block of
// zero bits into 63 coefficients; arithmetic coding reads DC scans of zeros without a warning.
std::vector<std::uint8_t> restart_marker_scans_jpeg(JpegCoding coding, int width, int height, int components,
                                                    bool acScans, int scans, std::size_t maxBytes);

// A grey progressive JPEG restarting after every block whose first scan's data holds a marker of
// a code below the frame markers: the library's restart recovery passes over it to the next
// marker, with the two bytes after it, and those go on to `hidden` more scans. As a length the two
// bytes would skip those scans.
std::vector<std::uint8_t> scans_behind_restart_recovery_jpeg(int width, int height, int hidden);

}  // namespace phonesim
