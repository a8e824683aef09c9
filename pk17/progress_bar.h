// The progress line of long transfers: "[#####-----]  12/512 blocks  1.5 KiB/s  0:42 left".
// It is drawn on standard error, and only when standard error is a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace pk::cli {

std::string ProgressLine(size_t done, size_t total, size_t blockBytes, double elapsedSeconds, size_t barWidth = 30);

class ProgressBar {
public:
    ProgressBar(std::FILE* stream, bool enabled, size_t total, size_t blockBytes);
    void Update(size_t done);
    // Ends the line, when one was drawn.
    void Finish();

private:
    std::FILE* stream_;
    bool enabled_;
    size_t total_;
    size_t blockBytes_;
    double started_;
    bool drawn_ = false;
};

// True when `stream` is a terminal.
bool IsTerminal(std::FILE* stream);

}  // namespace pk::cli
