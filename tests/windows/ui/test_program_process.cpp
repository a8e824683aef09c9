/*
 * Launches the test program as a separate process and drives its windows from outside, while a log
 * file reports which driver calls it made. A TestProgram object names that log in the environment
 * on construction, so it must exist before Start, whose child process inherits the variable. The
 * log is then read by polling: WaitForCall repeats CountCalls, which parses the whole file again
 * through Calls. The free functions find dialogs and pages by window class, visibility and owner,
 * and hold no state between calls.
 */
#include "test_program_process.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "testapp_path.h"
#include "window_control.h"

namespace pk::test::ui {

std::wstring Env(const wchar_t* name)
{
    // Zero-filled so that an unset variable yields an empty string, which the tests check for.
    wchar_t buffer[MAX_PATH] = {};
    GetEnvironmentVariableW(name, buffer, MAX_PATH);
    return buffer;
}

std::string Narrow(const std::wstring& text)
{
    // Length -1 makes the size include the terminating null: "COM5" gives 5, and the resize below
    // cuts the result to 4 characters.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size > 0 ? size - 1 : 0));
    return out;
}

HWND WaitForFileDialog(DWORD processId, HWND main)
{
    struct Search { DWORD processId; HWND main; HWND found; } search{processId, main, nullptr};
    WaitUntil([&] {
        search.found = nullptr;
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t className[32] = {};
                GetClassNameW(window, className, 32);
                // The main window is a #32770 dialog of the same process too, so the class and
                // process checks alone would match it.
                if (owner == s->processId && window != s->main && IsWindowVisible(window) &&
                    std::wstring(className) == L"#32770") {
                    s->found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    });
    return search.found;
}

namespace {

// A visible dialog owned by `owner` (a question the file dialog asks), or null.
HWND OwnedDialog(HWND owner)
{
    struct Search { HWND owner; HWND found; } search{owner, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (GetWindow(window, GW_OWNER) == s->owner && IsWindowVisible(window)) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

bool ChooseFileInDialog(DWORD processId, HWND main, const std::wstring& path, bool confirmReplace)
{
    const HWND dialog = WaitForFileDialog(processId, main);
    if (dialog == nullptr)
        return false;
    constexpr int kNameCombo = 0x47C, kNameEdit = 0x480;
    // A box that this dialog lacks is skipped; if both exist, both get the path.
    for (const int box : {kNameCombo, kNameEdit})
        if (GetDlgItem(dialog, box) != nullptr)
            SetItemText(dialog, box, path);
    Click(dialog, IDOK);
    // With confirmReplace false, a replace question stays unanswered and keeps the dialog open, so
    // callers saving to a TempFile name delete that file first.
    if (confirmReplace) {
        HWND question = nullptr;
        if (!WaitUntil([&] { return (question = OwnedDialog(dialog)) != nullptr; }))
            return false;
        Click(question, IDYES);
    }
    return WaitForClose(dialog);
}

std::wstring TempFile(const wchar_t* prefix)
{
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    wchar_t file[MAX_PATH] = {};
    // The 0 makes Windows pick a unique name and create the file, which the caller must delete.
    GetTempFileNameW(folder, prefix, 0, file);
    return file;
}

std::vector<uint8_t> ReadAll(const std::wstring& path)
{
    // A file that cannot be opened gives an empty vector, so callers can poll the size until a
    // dump is complete.
    std::ifstream in(Narrow(path), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

HWND VisiblePage(HWND main)
{
    // Walks direct children only; controls inside a page are not visited.
    for (HWND child = GetWindow(main, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t className[32] = {};
        GetClassNameW(child, className, 32);
        if (std::wstring(className) == L"#32770" && IsWindowVisible(child))
            return child;
    }
    return nullptr;
}

bool Enabled(HWND dialog, int id)
{
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

TestProgram::TestProgram()
{
    const std::wstring file = TempFile(L"pkc");
    log_ = file;
    // Only the unique name is kept: no log exists until the program writes one. The variable is
    // process-wide, so a later TestProgram redirects any program started after it.
    DeleteFileW(log_.c_str());
    SetEnvironmentVariableW(L"PK_TESTAPP_CALL_LOG", log_.c_str());
}

TestProgram::~TestProgram()
{
    if (process_.hProcess != nullptr) {
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.hProcess, 99);
            // Termination is asynchronous; the wait lets the process end before its log is
            // deleted.
            WaitForSingleObject(process_.hProcess, kWaitMs);
        }
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    DeleteFileW(log_.c_str());
}

bool TestProgram::Start(const std::wstring& arguments)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring line = L"\"" + std::wstring(PK_TESTAPP_EXE_PATH) + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    // Under a loaded Wine the creation of a process has been seen to fail once in a long
    // run; a second try after a pause tells that apart from a program that cannot start,
    // and the first failure is still reported.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // CreateProcessW may modify the command line, hence the writable buffer. The path is
        // quoted because the executable is taken from the line's first token.
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_))
            return true;
        std::fprintf(stderr, "starting the test program failed, error %lu (attempt %d)\n", GetLastError(), attempt);
        if (attempt == 1)
            Sleep(1000);
    }
    return false;
}

int TestProgram::WaitExit(DWORD limitMs)
{
    // On a time-out the program keeps running, and the destructor ends it.
    if (WaitForSingleObject(process_.hProcess, limitMs) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<int>(code);
}

int TestProgram::WaitExit()
{
    return WaitExit(kWaitMs);
}

std::vector<std::string> TestProgram::Calls() const
{
    std::ifstream in(Narrow(log_));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

int TestProgram::CountCalls(const std::string& call) const
{
    const auto lines = Calls();
    // Whole lines are compared, so "ButtonsControl 1" does not count "ButtonsControl 16".
    return static_cast<int>(std::count(lines.begin(), lines.end(), call));
}

bool TestProgram::WaitForCall(const std::string& call, DWORD limitMs) const
{
    // Earlier calls count as well: to wait for a repeat, compare CountCalls with the expected
    // total.
    return WaitUntil([&] { return CountCalls(call) > 0; }, limitMs);
}

bool TestProgram::WaitForCall(const std::string& call) const
{
    return WaitForCall(call, kWaitMs);
}

}  // namespace pk::test::ui
