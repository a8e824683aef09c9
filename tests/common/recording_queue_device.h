// A queue device for tests: records what the worker's hooks see and lets a test wait for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "core/protocol/queue_serial_device.h"

namespace pk::test {

using Bytes = std::vector<uint8_t>;

class RecordingQueueDevice : public CQueueSerialDevice {
public:
    struct Failure {
        uint32_t resultCode, win32ErrorCode, errorType;
        uint8_t command;
    };

    ~RecordingQueueDevice() override { Stop(); }

    std::vector<Bytes> Sent() const { return Copy(sent_); }
    std::vector<Bytes> Answers() const { return Copy(answers_); }
    // The request frame each answer was handed over with, in the same order as Answers().
    std::vector<Bytes> AnsweredRequests() const { return Copy(answeredRequests_); }
    // Valid frames that were not the answer waited for, and why.
    std::vector<std::pair<Bytes, AnswerMatch>> Ignored() const { return Copy(ignored_); }
    std::vector<Failure> Failures() const { return Copy(failures_); }

    // Waits until `count` commands have ended, by an answer or by a failure.
    bool WaitForOutcomes(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return answers_.size() + failures_.size() >= count; });
    }
    bool WaitForSends(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return sent_.size() >= count; });
    }

protected:
    void NotifyCommandSent(const CommandPacket& packet) override { Record([&] { sent_.push_back(packet.data); }); }
    void ProcessResponse(const CommandPacket& request, const uint8_t* answer, size_t length) override
    {
        Record([&] {
            answers_.emplace_back(answer, answer + length);
            answeredRequests_.push_back(request.data);
        });
    }
    void OnIgnoredFrame(const CommandPacket&, const uint8_t* frame, size_t length, AnswerMatch why) override
    {
        Record([&] { ignored_.emplace_back(Bytes(frame, frame + length), why); });
    }
    void OnError(const CommandPacket& request, uint32_t resultCode, uint32_t osError, uint32_t type) override
    {
        Record([&] { failures_.push_back({resultCode, osError, type, request.Command()}); });
    }

private:
    template <class T>
    T Copy(const T& recorded) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return recorded;
    }
    template <class F>
    void Record(F f)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            f();
        }
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Bytes> sent_, answers_, answeredRequests_;
    std::vector<std::pair<Bytes, AnswerMatch>> ignored_;
    std::vector<Failure> failures_;
};

}  // namespace pk::test
