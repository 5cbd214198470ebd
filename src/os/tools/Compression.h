#pragma once

#include <climits>
#include <cstdint>

// zlib compression of byte arrays (the waveform arrays of track-data files). Any thread but the audio threads; no
// shared state.
//
// Both functions return a new array in *output (free it with delete[]) and its length in *outputLength, and return
// true. On failure they return false and leave *output and *outputLength untouched (callers set them to null and 0
// beforehand).

// A complete zlib stream (level 9, default window and memory settings) of `inputLength` bytes. Fails for a negative
// length, a null input with a positive length, and a result longer than an int can count.
bool compressData(const uint8_t* input, int inputLength, uint8_t** output, int* outputLength);
// The bytes of the zlib stream at the start of `input`; bytes after the stream's end are ignored. Fails for input
// that is no zlib stream, a stream that is corrupt or cut short (it must reach its end), and a result longer than
// `maxOutputLength` (callers that know a plausible size pass it, so that a corrupt stream cannot make them allocate
// more).
bool uncompressData(const uint8_t* input, int inputLength, uint8_t** output, int* outputLength,
                    int maxOutputLength = INT_MAX);
