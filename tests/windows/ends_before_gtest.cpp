// A gtest program that, given --end-with=CODE as its first argument, ends with that exit code
// before gtest has printed a line, as a program does that a crash or Wine's start-up takes
// down early. runner_report_test.sh checks what run-under-wine.sh makes of such an end;
// without the argument the program runs its case like any other.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

// The runner links its emulators before it starts the program: the port it names opens.
TEST(RunnerEnvironment, TheAnsweringEmulatorsPortOpens)
{
    const char* port = std::getenv("PK_EMU_PORT_OK");
    ASSERT_NE(port, nullptr);
    const std::string path = std::string("\\\\.\\COM") + port;
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << path << ": error " << GetLastError();
    CloseHandle(handle);
}

int main(int argc, char** argv)
{
    // TerminateProcess runs nothing more, not even the flush of buffered output.
    if (argc > 1 && std::strncmp(argv[1], "--end-with=", 11) == 0)
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(std::strtoul(argv[1] + 11, nullptr, 0)));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
