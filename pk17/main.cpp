// pk17: the device from a command line.
#include <cstdio>

#include "pk17_app.h"
#ifdef _WIN32
#include "windows_command_line.h"
#endif

#ifdef _WIN32
int main()
{
    // A named object, not a temporary, so that it lives until RunPk17 has returned its exit code.
    const pk::cli::CUtf8Console console;
    return pk::cli::RunPk17(pk::cli::Utf8Arguments(), stdout, stderr);
}
#else
int main(int argc, char** argv)
{
    return pk::cli::RunPk17(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
}
#endif
