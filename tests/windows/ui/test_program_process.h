// PeltaKestra17Test.exe run as a process of its own for the window tests, with its call log
// (PK_TESTAPP_CALL_LOG) read back, and the small look-ups the page tests share.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pk::test::ui {

std::wstring Env(const wchar_t* name);
std::string Narrow(const std::wstring& text);

// The page dialog that is shown in the main window, or null.
HWND VisiblePage(HWND main);
bool Enabled(HWND dialog, int id);

// The program's open or save dialog (a top-level dialog of its process besides `main`), or
// null after the wait.
HWND WaitForFileDialog(DWORD processId, HWND main);
// Types the path into the file dialog's name box and presses its OK button, as a person
// would. With `confirmReplace`, the dialog must first ask whether to replace the existing
// file, and the question is answered "Yes".
bool ChooseFileInDialog(DWORD processId, HWND main, const std::wstring& path, bool confirmReplace = false);

// A new empty file in the temporary folder.
std::wstring TempFile(const wchar_t* prefix);
std::vector<uint8_t> ReadAll(const std::wstring& path);

class TestProgram {
public:
    TestProgram();  // a fresh call log, named in the environment the program inherits
    ~TestProgram();  // ends the program if it still runs
    TestProgram(const TestProgram&) = delete;
    TestProgram& operator=(const TestProgram&) = delete;

    bool Start(const std::wstring& arguments = L"");
    // The exit code once the program has ended, or -1 after the wait.
    int WaitExit(DWORD limitMs);
    int WaitExit();
    DWORD ProcessId() const { return process_.dwProcessId; }

    // The calls the program logged, one line each ("Initialize 1 9600 200 500", ...).
    std::vector<std::string> Calls() const;
    int CountCalls(const std::string& call) const;
    bool WaitForCall(const std::string& call, DWORD limitMs) const;
    bool WaitForCall(const std::string& call) const;

private:
    std::wstring log_;
    PROCESS_INFORMATION process_{};
};

}  // namespace pk::test::ui
