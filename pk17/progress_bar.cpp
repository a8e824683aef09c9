/*
 * Shows a transfer's progress on one line that is redrawn in place. ProgressLine makes the text
 * from the counts and the elapsed time alone, while ProgressBar adds the clock, the stream and the
 * memory of whether a line is open. The clock starts in the constructor, so time spent before the
 * first block lowers the rate.
 */
#include "progress_bar.h"

#include <chrono>
#include <cmath>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace pk::cli {

namespace {

double NowSeconds()
{
    using namespace std::chrono;
    // A steady clock, so a change of the system time cannot distort the interval; only differences
    // between two readings mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string RateText(double bytesPerSecond)
{
    char text[32];
    if (bytesPerSecond >= 1024.0 * 1024.0)
        std::snprintf(text, sizeof text, "%.1f MiB/s", bytesPerSecond / (1024.0 * 1024.0));
    else if (bytesPerSecond >= 1024.0)
        std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
    return text;
}

}  // namespace

std::string ProgressLine(size_t done, size_t total, size_t blockBytes, double elapsedSeconds, size_t barWidth)
{
    // The clamp keeps the unsigned subtractions below, barWidth - filled and total - shownDone,
    // from wrapping.
    const size_t shownDone = done > total ? total : done;
    // An empty transfer shows a full bar instead of dividing by zero. The division rounds down, so
    // the bar is full only when all blocks are done.
    const size_t filled = total == 0 ? barWidth : shownDone * barWidth / total;
    std::string line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '-') + "] ";
    line += std::to_string(shownDone) + "/" + std::to_string(total) + " blocks";
    // Rate and time left need a measured interval and at least one block behind it.
    if (elapsedSeconds > 0.0 && shownDone > 0) {
        const double rate = double(shownDone * blockBytes) / elapsedSeconds;
        // Assumes the average pace so far: 12 of 512 blocks in 6 seconds leaves 500 * 6 / 12 = 250
        // seconds, shown as "4:10 left".
        const double left = double(total - shownDone) * elapsedSeconds / double(shownDone);
        const long seconds = std::lround(left);
        char timeLeft[32];
        std::snprintf(timeLeft, sizeof timeLeft, "%ld:%02ld left", seconds / 60, seconds % 60);
        line += "  " + RateText(rate) + "  " + timeLeft;
    }
    return line;
}

bool IsTerminal(std::FILE* stream)
{
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

ProgressBar::ProgressBar(std::FILE* stream, bool enabled, size_t total, size_t blockBytes)
    : stream_(stream), enabled_(enabled), total_(total), blockBytes_(blockBytes), started_(NowSeconds())
{
}

void ProgressBar::Update(size_t done)
{
    // A disabled bar leaves drawn_ false, so Finish writes nothing either.
    if (!enabled_)
        return;
    const std::string line = ProgressLine(done, total_, blockBytes_, NowSeconds() - started_);
    // The carriage return redraws the line in place; the trailing spaces wipe a longer one.
    std::fprintf(stream_, "\r%s   ", line.c_str());
    std::fflush(stream_);
    drawn_ = true;
}

void ProgressBar::Finish()
{
    if (drawn_)
        std::fputc('\n', stream_);
    // Makes a second Finish do nothing until another Update draws.
    drawn_ = false;
}

}  // namespace pk::cli
