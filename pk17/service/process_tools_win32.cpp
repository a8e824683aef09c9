/*
 * Runs shell commands under a time limit and looks up processes through the Win32 API.
 * RunCommandWithin joins a pipe, a job object and a suspended cmd.exe, then alternates between
 * short waits and Drain until the command ends, the limit passes or `cancel` is set; LastLine
 * reduces the collected output at the end. ProcessRunning walks a snapshot of the system's
 * processes, compares names in lower case and lets ProcessStateOf rule out those that have ended.
 * Nothing is kept between calls.
 */
#include "process_tools.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cwctype>
#include <optional>

#include "service_text_win32.h"

namespace pk::cli::service {

namespace {

// Only the tail matters, since the caller keeps just the last line: when 65,536 bytes are held and
// 4,096 more arrive, the oldest 4,096 are dropped.
constexpr size_t kOutputKept = 64 * 1024;

// Reads what is in the pipe now, without waiting for more.
void Drain(HANDLE pipe, std::string& output)
{
    DWORD available = 0;
    // ReadFile on an empty pipe would block and defeat the time limit, so the pipe is asked first.
    // The peek fails once the pipe is empty and its writers are gone, which also ends the loop.
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char buffer[4096];
        DWORD read = 0;
        // Never asks for more than is waiting: 10,000 bytes come out as 4,096, 4,096 and 1,808.
        if (!ReadFile(pipe, buffer, available < sizeof buffer ? available : DWORD(sizeof buffer), &read, nullptr) ||
            read == 0)
            break;
        output.append(buffer, read);
        if (output.size() > kOutputKept)
            output.erase(0, output.size() - kOutputKept);
    }
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = wchar_t(std::towlower(c));
    return text;
}

// The whole path of a process's image file; nothing when this account may not ask.
std::optional<std::wstring> ImagePath(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr)
        return std::nullopt;
    // `length` goes in as the room in the buffer and comes back as the characters written, without
    // the terminating null; the resize below cuts the path to that.
    std::wstring path(32768, L'\0');
    DWORD length = DWORD(path.size());
    const BOOL asked = QueryFullProcessImageNameW(process, 0, path.data(), &length);
    CloseHandle(process);
    if (!asked)
        return std::nullopt;
    path.resize(length);
    return path;
}

}  // namespace

CommandResult RunCommandWithin(const std::string& command, std::chrono::milliseconds limit,
                               const std::atomic<bool>& cancel)
{
    CommandResult result;
    // TRUE makes the handles created with this inheritable, which the child needs in order to use
    // them as its standard streams.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        result.error = "no pipe (error " + std::to_string(GetLastError()) + ")";
        return result;
    }
    // The read end stays with this process; only the write end and the input are meant for the
    // child.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr);
    // A job holds everything the command starts, so that a command killed at its limit takes
    // its children along.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job != nullptr)
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    // With /s, cmd.exe strips just the first and last quote and leaves those inside the command
    // alone, so `"C:\a b\x.exe" "y"` arrives intact. /d skips the AutoRun commands of the
    // registry.
    std::wstring line = L"cmd.exe /d /s /c \"" + Utf8ToWide(command) + L"\"";
    PROCESS_INFORMATION process{};
    // Created suspended so that it joins the job before its first instruction; a child started
    // earlier would be outside the job. The command line is passed as a writable buffer because
    // CreateProcessW may modify it.
    const BOOL created = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
    // Kept now, because the CloseHandle calls below may overwrite the last error.
    const DWORD createError = GetLastError();
    CloseHandle(writeEnd);
    if (input != INVALID_HANDLE_VALUE)
        CloseHandle(input);
    if (!created) {
        CloseHandle(readEnd);
        if (job != nullptr)
            CloseHandle(job);
        result.error = "cmd.exe cannot be started (error " + std::to_string(createError) + ")";
        return result;
    }
    if (job != nullptr)
        AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    result.started = true;

    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // This wait also sets the pace of the loop: output, deadline and `cancel` are looked at
        // about every 10 ms. Draining each round keeps a talkative command from blocking on a full
        // pipe.
        const DWORD waited = WaitForSingleObject(process.hProcess, 10);
        Drain(readEnd, output);
        // Tested before the deadline, so a command found finished in the round in which its limit
        // passes counts as ended by itself.
        if (waited == WAIT_OBJECT_0)
            break;
        const bool late = std::chrono::steady_clock::now() >= deadline;
        if (late || cancel.load()) {
            if (job != nullptr)
                TerminateJobObject(job, 1);
            // Ends cmd.exe itself even when no job could be created.
            TerminateProcess(process.hProcess, 1);
            // Termination is asynchronous; the wait is bounded so that a process slow to disappear
            // cannot hold up the caller for more than 5 seconds.
            WaitForSingleObject(process.hProcess, 5000);
            // Exactly one of the two flags is set; the time limit wins when both apply.
            result.timedOut = late;
            result.cancelled = !late;
            break;
        }
    }
    // Picks up what was written between the last drain and the end of the process.
    Drain(readEnd, output);
    DWORD code = 0;
    if (!result.timedOut && !result.cancelled && GetExitCodeProcess(process.hProcess, &code))
        result.exitCode = int(code);
    CloseHandle(process.hProcess);
    CloseHandle(readEnd);
    // Closing the job (kill on close) also ends what the command left running when it exited
    // by itself, so that nothing piles up round after round.
    if (job != nullptr)
        CloseHandle(job);
    result.lastLine = LastLine(output);
    return result;
}

bool ProcessRunning(const std::string& name)
{
    // Both sides are compared in lower case, with slashes turned into backslashes: "C:/Tools/App"
    // becomes "c:\tools\app" and matches C:\Tools\App.exe through the suffix.
    std::wstring wanted = Lower(Utf8ToWide(name));
    const bool wholePath = wanted.find_first_of(L"\\/") != std::wstring::npos;
    for (wchar_t& c : wanted)
        c = c == L'/' ? L'\\' : c;
    const std::wstring suffix = L".exe";
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is filled in first.
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self)
            continue;
        std::wstring running = Lower(entry.szExeFile);
        // The snapshot holds bare file names, so a whole path has to be asked of each process; one
        // that does not tell its path is passed over.
        if (wholePath) {
            const auto path = ImagePath(entry.th32ProcessID);
            if (!path)
                continue;
            running = Lower(*path);
        }
        found = (running == wanted || running == wanted + suffix) &&
                ProcessStateOf(entry.th32ProcessID) != ProcessState::Ended;
    }
    CloseHandle(snapshot);
    return found;
}

ProcessState ProcessStateOf(int64_t pid)
{
    // The upper bound protects the cast to DWORD below: 4294967300 would otherwise wrap to process
    // 4.
    if (pid <= 0 || pid > int64_t(MAXDWORD))
        return ProcessState::Missing;
    // SYNCHRONIZE is the right that the wait below needs.
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (process == nullptr) {
        // A process that this account may not open still runs.
        return GetLastError() == ERROR_ACCESS_DENIED ? ProcessState::Running : ProcessState::Missing;
    }
    // An ended process lives on while anything holds a handle to it; the exit code cannot
    // tell, since a running process and one that returned 259 both show STILL_ACTIVE.
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended ? ProcessState::Ended : ProcessState::Running;
}

int64_t OwnProcessId()
{
    return int64_t(GetCurrentProcessId());
}

}  // namespace pk::cli::service
