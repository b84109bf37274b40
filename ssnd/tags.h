// What may stand around the MPEG audio frames of a file and is no sound: tags before, between
// and after the frames, and the RIFF/WAVE container. Every look stays inside the `held` bytes it
// is given.
#pragma once

#include <cstdint>

// Bytes of the tag that begins at p, or 0 when none does: an ID3v2 tag (header, body, and the
// footer its flags announce), an APEv2 tag seen from its header (32 bytes and its size) or from
// its footer (32 bytes: the items before it were passed as they came), an ID3v1 tag (128
// bytes) or its extended form (227), a Lyrics3 block ("LYRICSBEGIN" up to and with its
// "LYRICSEND" or "LYRICS200" inside the held bytes). The count may pass `held`: a tag larger
// than the bytes at hand.
uint32_t PIPE_TagBytes(const uint8_t* p, uint32_t held);

// Bytes of the ID3v2 tag whose header is at p (header, body, and the footer its flags
// announce), or 0 when p holds no tag header: "ID3", two version bytes other than 0xFF, a flags
// byte, and a size of four bytes below 0x80 each (seven bits a byte, most significant first).
uint32_t PIPE_Id3v2TagBytes(const uint8_t* p, uint32_t held);

class VyrFile;

// Where the tags at the end of the `size` bytes of input begin, found from its end: ID3v1 and
// its extended form, APEv2 (by its footer), Lyrics3 (both versions) and an appended ID3v2 tag
// (by its footer), in any order and number; `size` when there are none. Moves the input's
// position.
uint32_t PIPE_TrailingTagsStart(VyrFile* input, uint32_t size);

// Where the payload of the "data" chunk of the RIFF/WAVE file at p begins, walking its chunks
// from byte 12 inside the held bytes, and how long it says it is. False when p holds no
// "RIFF"..."WAVE" header or no data chunk begins inside the held bytes.
bool PIPE_RiffDataChunk(const uint8_t* p, uint32_t held, uint32_t* payload, uint32_t* size);
