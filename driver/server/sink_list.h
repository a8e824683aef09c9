// The connected sinks of a connection point. Sinks sit at positions 1, 2, ...; a sink's
// cookie is its position, and a freed position is reused by the next connection. The list
// starts with room for 4 sinks and doubles when full.
//
// Connecting and disconnecting happen on the client's thread while the worker fires events,
// so every change is made under one lock, and firing works on a snapshot of sinks that each
// carry a reference of their own: a sink disconnected during a firing still receives that
// firing and is released after it. References are released outside the lock, since a
// sink's release may call back into the list.
//
// `Sink` is any type with AddRef() and Release(), so the list is tested without COM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace pk {

template <class Sink>
class CSinkList {
public:
    static constexpr size_t kInitialRoom = 4;

    CSinkList() { sinks_.reserve(kInitialRoom); }
    ~CSinkList() { DisconnectAll(); }
    CSinkList(const CSinkList&) = delete;
    CSinkList& operator=(const CSinkList&) = delete;

    // Takes over one reference to `sink`; returns its cookie, or 0 when the list cannot
    // grow (the reference is then released).
    uint32_t Connect(Sink* sink)
    {
        {
            std::lock_guard<std::mutex> lock(lock_);
            for (size_t i = 0; i < sinks_.size(); ++i) {
                if (sinks_[i] == nullptr) {
                    sinks_[i] = sink;
                    return uint32_t(i + 1);
                }
            }
            try {
                if (sinks_.size() == sinks_.capacity())
                    sinks_.reserve(sinks_.capacity() * 2);
                sinks_.push_back(sink);
                return uint32_t(sinks_.size());
            } catch (const std::bad_alloc&) {
            }
        }
        sink->Release();
        return 0;
    }

    // Frees the position and releases its sink; false when no sink sits there.
    bool Disconnect(uint32_t cookie)
    {
        Sink* sink = nullptr;
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (cookie == 0 || cookie > sinks_.size() || sinks_[cookie - 1] == nullptr)
                return false;
            sink = sinks_[cookie - 1];
            sinks_[cookie - 1] = nullptr;
        }
        sink->Release();
        return true;
    }

    // The connected sinks in position order, each with a reference for the caller.
    std::vector<Sink*> Snapshot() const
    {
        std::lock_guard<std::mutex> lock(lock_);
        std::vector<Sink*> sinks;
        for (Sink* sink : sinks_) {
            if (sink != nullptr) {
                sink->AddRef();
                sinks.push_back(sink);
            }
        }
        return sinks;
    }

    // Calls `visit(sink, cookie)` for each connected sink, under the lock: `visit` may take
    // references but must not call back into the list.
    template <class Visit>
    void ForEachConnected(Visit visit) const
    {
        std::lock_guard<std::mutex> lock(lock_);
        for (size_t i = 0; i < sinks_.size(); ++i)
            if (sinks_[i] != nullptr)
                visit(sinks_[i], uint32_t(i + 1));
    }

    // Releases every sink; the positions start afresh.
    void DisconnectAll()
    {
        std::vector<Sink*> released;
        {
            std::lock_guard<std::mutex> lock(lock_);
            released.swap(sinks_);
            sinks_.reserve(kInitialRoom);
        }
        for (Sink* sink : released)
            if (sink != nullptr)
                sink->Release();
    }

private:
    mutable std::mutex lock_;
    std::vector<Sink*> sinks_;  // index = cookie - 1; nullptr = free position
};

}  // namespace pk
