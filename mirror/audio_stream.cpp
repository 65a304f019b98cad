/*
 * Cuts the capture service's byte stream into PCM chunks, checking the length in a header before
 * it sizes the buffer or reads the payload.
 */
#include "mirror/audio_stream.h"

#include "mirror/wave_out.h"

std::int32_t read_audio_chunk_length(std::span<const std::uint8_t, kAudioChunkHeaderBytes> header) {
    // Bytes 00 00 0F 00 give 3840; FF FF FF FC give -4, which the range check refuses.
    const std::uint32_t raw = (static_cast<std::uint32_t>(header[0]) << 24) |
                              (static_cast<std::uint32_t>(header[1]) << 16) |
                              (static_cast<std::uint32_t>(header[2]) << 8) | static_cast<std::uint32_t>(header[3]);
    return static_cast<std::int32_t>(raw);
}

bool audio_chunk_length_valid(std::int32_t length) {
    // 3840 passes as 960 whole frames; 3842 fails with 2 bytes over.
    return length >= 1 && length <= kMaxAudioChunkBytes && length % kAudioFrameBytes == 0;
}

AudioChunkRead read_audio_chunk(const std::function<bool(void*, std::size_t)>& recvExact,
                                std::vector<std::uint8_t>& pcm) {
    std::uint8_t header[kAudioChunkHeaderBytes];
    if (!recvExact(header, sizeof header)) return AudioChunkRead::ConnectionEnded;
    const std::int32_t length = read_audio_chunk_length(header);
    if (!audio_chunk_length_valid(length)) return AudioChunkRead::BadLength;
    pcm.resize(static_cast<std::size_t>(length));
    // On failure pcm already has its new size but may be partly filled, so its content counts only
    // after Chunk.
    if (!recvExact(pcm.data(), pcm.size())) return AudioChunkRead::ConnectionEnded;
    return AudioChunkRead::Chunk;
}
