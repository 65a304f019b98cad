#pragma once
// How many scans a JPEG carries, found without decoding it: each scan of a progressive JPEG is one
// more pass of the decoder over the picture's blocks, so a decoder can refuse a JPEG whose scans
// would hold it long before it starts.
#include <cstddef>
#include <cstdint>

// The start-of-scan markers libjpeg would read, never fewer: marker segments are skipped by their
// length, and entropy-coded data, like anything else between segments, up to the next marker (a
// 0xFF that is neither stuffed nor a restart, nor a code below the frame markers, which libjpeg's
// restart recovery passes over); counting ends at the end-of-image marker or the end of the bytes.
std::size_t count_jpeg_scans(const std::uint8_t* jpeg, std::size_t size);
