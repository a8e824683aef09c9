// Which frame answers which request. The device echoes the request's sequence byte and
// command code in its answer, so a frame that carries another command, or another sequence
// number, is a stale answer (one that came after its own request had given up on it) and
// belongs to nobody waiting now. A frame that is the request itself, byte for byte, is the
// line's echo (a loopback plug, a half-duplex adapter that hears itself).
//
// A device that does not echo the sequence byte must keep working, so each connection
// learns from its first answer which kind of device it talks to: the line is purged when
// the connection starts, so that answer can only be the first request's own (from any of
// its attempts, which all carry the same number). If its sequence byte is the request's,
// the device echoes and every later answer must carry its request's number; otherwise the
// sequence byte is ignored from then on and only the command code (and what the request's
// own rules check) tells a stale answer. A device that always writes the first request's
// number (1) cannot be told from one that echoes by one answer, and is taken for one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace pk {

enum class AnswerMatch {
    Answer,  // the answer to the request
    Echo,    // the request itself, come back
    Stale,   // a valid frame meant for another request
};

enum class SequenceEcho {
    Unknown,    // no answer taken yet on this connection
    Echoed,     // answers carry their request's sequence byte
    NotEchoed,  // the device writes something else there; only the command code is compared
};

class CAnswerMatcher {
public:
    // A new connection: the next answer taken teaches the matcher again. Safe beside a
    // worker that is still classifying (a Start that keeps the old worker).
    void Reset() { echo_ = SequenceEcho::Unknown; }
    SequenceEcho Echo() const { return echo_; }

    // Compares a complete frame whose checksum holds with the request just written.
    // `requestRulesHold` says whether the frame passes the checks of the request's own kind
    // (a memory block must carry the block asked for); one that fails them is stale. Learns
    // from the first frame it calls an answer.
    AnswerMatch Classify(const uint8_t* request, size_t requestLength, const uint8_t* frame, size_t frameLength,
                         bool requestRulesHold = true);

private:
    std::atomic<SequenceEcho> echo_{SequenceEcho::Unknown};
};

}  // namespace pk
