#pragma once
// The audio stream of the capture service: chunks, each a big-endian 32-bit length (read as
// signed) followed by that many bytes of 48 kHz stereo 16-bit PCM. Nothing is sent back.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

inline constexpr std::size_t kAudioChunkHeaderBytes = 4;
inline constexpr std::int32_t kMaxAudioChunkBytes = 262144;

// The four header bytes as the signed length they carry.
std::int32_t read_audio_chunk_length(std::span<const std::uint8_t, kAudioChunkHeaderBytes> header);

// 1..262144 bytes of whole sample frames. A length that splits a sample frame would shift every
// later sample of the connection, so it is as bad as one out of range.
bool audio_chunk_length_valid(std::int32_t length);

enum class AudioChunkRead { Chunk, ConnectionEnded, BadLength };

// Reads one chunk into pcm (resized to its length, its storage reused) through recvExact, which
// returns true once exactly n bytes arrived. Nothing is allocated for a bad length.
AudioChunkRead read_audio_chunk(const std::function<bool(void*, std::size_t)>& recvExact,
                                std::vector<std::uint8_t>& pcm);
