#pragma once
// JPEGs of many scans, as a faulty or hostile encoder could send them: the JPEG is made progressive
// (a lossless transform) and given more scans of its first component that change nothing. It still
// decodes to the same picture without a warning, however many scans it carries, but every scan is
// one more pass over the component's blocks: a decoder that takes any number of them works through
// each one before it shows the picture.
#include <cstdint>
#include <vector>

namespace phonesim {

// Adds `scans` idle scans to the JPEG (made progressive first); false when it cannot be transformed.
bool add_idle_scans(std::vector<std::uint8_t>& jpeg, int scans);

}  // namespace phonesim
