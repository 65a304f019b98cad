#pragma once
// Damaged JPEGs as a faulty phone encoder or a lossy link would send them: one Huffman-table byte
// changed (the length stays), or the JPEG cut short. The message around the JPEG stays well formed,
// so a receiver keeps the connection and must get past the damage on its own.
#include <cstdint>
#include <string>
#include <vector>

namespace phonesim {

enum class JpegDamage { HuffmanByte, CutTo30Percent, CutTo60Percent };

// "huffman", "cut30", "cut60"; false for another name.
bool parse_jpeg_damage(const std::string& name, JpegDamage& out);
const char* jpeg_damage_name(JpegDamage damage);
std::vector<JpegDamage> jpeg_damages();

// The JPEG with the damage done; false when it has no Huffman table to change.
bool damage_jpeg(std::vector<std::uint8_t>& jpeg, JpegDamage damage);

// The same for the JPEG of one screen-stream message (its payload length follows a cut); false for a
// message without a JPEG (a skip part) or one whose JPEG cannot take the damage.
bool damage_message_jpeg(std::vector<std::uint8_t>& message, JpegDamage damage);

}  // namespace phonesim
