#pragma once
// Damaged JPEGs as a faulty phone encoder or a lossy link would send them: one Huffman-table byte
// changed (the length stays), the JPEG cut short, or the JPEG given far more scans than any encoder
// writes (idle_scans.h). The message around the JPEG stays well formed, so a receiver keeps the
// connection and must get past the damage on its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace phonesim {

enum class JpegDamage { HuffmanByte, CutTo30Percent, CutTo60Percent, ManyScans };

// Scans a ManyScans damage adds unless told otherwise: enough to hold a decoder that takes them
// all for a second at 360x640, few enough to build and send at once.
inline constexpr int kManyScansDamage = 30000;

// "huffman", "cut30", "cut60", "scans"; false for another name.
bool parse_jpeg_damage(const std::string& name, JpegDamage& out);
const char* jpeg_damage_name(JpegDamage damage);
std::vector<JpegDamage> jpeg_damages();

// The JPEG with the damage done (`scans` idle scans for ManyScans); false when it has no Huffman
// table to change or cannot be made progressive.
bool damage_jpeg(std::vector<std::uint8_t>& jpeg, JpegDamage damage, int scans = kManyScansDamage);

// The same for the JPEG of one screen-stream message (its payload length follows the JPEG's);
// false for a message without a JPEG (a skip part) or one whose JPEG cannot take the damage.
bool damage_message_jpeg(std::vector<std::uint8_t>& message, JpegDamage damage, int scans = kManyScansDamage);

// The JPEG of one message replaced by one of its size that decodes cleanly but slowly: arithmetic
// coding, 500 DC scans restarting after every block (hostile_jpegs.h), as many as fit maxBytes.
// False for a message without a JPEG.
bool slow_message_jpeg(std::vector<std::uint8_t>& message, std::size_t maxBytes);

}  // namespace phonesim
