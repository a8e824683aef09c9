#include "windows_command_line.h"

#ifdef _WIN32

#include <windows.h>
#include <shellapi.h>

#include "service/service_text_win32.h"

namespace pk::cli {

std::vector<std::string> Utf8Arguments()
{
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(service::WideToUtf8(words[i]));
    LocalFree(words);
    return arguments;
}

CUtf8Console::CUtf8Console()
{
    // Without a console (output to a file or a pipe) this fails and the bytes go out as
    // they are: UTF-8.
    previousOutputPage_ = GetConsoleOutputCP();
    if (previousOutputPage_ != 0 && previousOutputPage_ != CP_UTF8)
        SetConsoleOutputCP(CP_UTF8);
}

CUtf8Console::~CUtf8Console()
{
    if (previousOutputPage_ != 0 && previousOutputPage_ != CP_UTF8)
        SetConsoleOutputCP(previousOutputPage_);
}

}  // namespace pk::cli

#endif
