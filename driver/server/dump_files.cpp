#include "driver/server/dump_files.h"

namespace pk::com {

HANDLE CDumpFiles::OpenForAppend(const std::wstring& fileName)
{
    return CreateFileW(fileName.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

DWORD CDumpFiles::CheckAppendable(const std::wstring& fileName)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (open_.count(fileName) != 0)
        return ERROR_SUCCESS;  // a read is appending to it now
    // Asked twice, so that a file that was there is never taken for one the check made.
    const bool existed = GetFileAttributesW(fileName.c_str()) != INVALID_FILE_ATTRIBUTES;
    const HANDLE file = OpenForAppend(fileName);
    const DWORD code = GetLastError();  // ERROR_ALREADY_EXISTS when an existing file was opened
    if (file == INVALID_HANDLE_VALUE)
        return code != ERROR_SUCCESS ? code : ERROR_OPEN_FAILED;
    CloseHandle(file);
    if (!existed && code != ERROR_ALREADY_EXISTS)
        DeleteFileW(fileName.c_str());
    return ERROR_SUCCESS;
}

DWORD CDumpFiles::Append(const std::wstring& fileName, const uint8_t* bytes, size_t count)
{
    std::lock_guard<std::mutex> guard(lock_);
    auto held = open_.find(fileName);
    if (held == open_.end()) {
        const HANDLE file = OpenForAppend(fileName);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            return code != ERROR_SUCCESS ? code : ERROR_OPEN_FAILED;
        }
        held = open_.emplace(fileName, file).first;
    }
    DWORD written = 0;
    if (!WriteFile(held->second, bytes, DWORD(count), &written, nullptr) || written != count) {
        const DWORD code = GetLastError();
        CloseHandle(held->second);
        open_.erase(held);
        return code != ERROR_SUCCESS ? code : ERROR_WRITE_FAULT;
    }
    return ERROR_SUCCESS;
}

void CDumpFiles::Close(const std::wstring& fileName)
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto held = open_.find(fileName);
    if (held == open_.end())
        return;
    CloseHandle(held->second);
    open_.erase(held);
}

void CDumpFiles::CloseAll()
{
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [name, file] : open_)
        CloseHandle(file);
    open_.clear();
}

}  // namespace pk::com
