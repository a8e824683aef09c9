// The files that memory reads are appending to, each kept open from its first block to its
// last. Opening a file by name for every 64-byte block cost more than the block's own
// exchange under Wine; a held handle costs one write per block.
//
// A file is shared for reading and writing while it is held, so a client may watch a dump
// grow; it is closed before the events of the read's last block are fired, so a client that
// opens it from those events finds it free. Blocks are appended at the file's end, as the
// driver always did, so several reads into one file still follow each other.
#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <string>

namespace pk::com {

class CDumpFiles {
public:
    CDumpFiles() = default;
    CDumpFiles(const CDumpFiles&) = delete;
    CDumpFiles& operator=(const CDumpFiles&) = delete;
    ~CDumpFiles() { CloseAll(); }

    // Appends the bytes to the named file, opening (or creating) it on its first block.
    // ERROR_SUCCESS, or the system's error code when the file could not be opened or did not
    // take all the bytes (the read then ends there, and the file is let go).
    DWORD Append(const std::wstring& fileName, const uint8_t* bytes, size_t count);
    // Whether blocks could be appended to the named file: it is opened as Append opens it
    // and closed again; a file this check created is removed again, so that a read that
    // never writes a block leaves no file, as before. ERROR_SUCCESS, or the system's error
    // code of the failed open. A read can then refuse a file before it asks the device for
    // anything, instead of dropping every block.
    DWORD CheckAppendable(const std::wstring& fileName);
    // The read into that file has ended (its last block, a cancelled read).
    void Close(const std::wstring& fileName);
    void CloseAll();

private:
    static HANDLE OpenForAppend(const std::wstring& fileName);

    std::mutex lock_;  // Append on the worker thread, CloseAll on a client's
    std::map<std::wstring, HANDLE> open_;
};

}  // namespace pk::com
