// What the stream tests share for comparing with outside programs: finding and running a
// black-box peer decoder, reading the WAV file it writes, and a low-pass filter for comparing
// two decodings below a band edge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A program on PATH, or "" when there is none.
std::string FindOnPath(const char* program);

// Runs a program with these arguments (no shell), its standard output sent to outPath and its
// standard error discarded; true when it exits with 0.
bool RunToFile(const std::string& program, std::vector<std::string> arguments,
               const std::string& outPath);

// The samples of a 16-bit PCM WAV file's data chunk, whatever chunks come before it; empty when
// the bytes are no such file.
std::vector<int16_t> WavSamples16(const std::vector<uint8_t>& wav);

// Low-pass FIR (Kaiser-windowed sinc, about 90 dB down from `stop` on; both edges are fractions
// of the Nyquist frequency) applied to one channel; samples within half a filter length of
// either end are dropped, since the filter does not see all of their neighbours.
std::vector<double> LowPass(const std::vector<double>& x, double pass, double stop);
