// Runs pk17 in the test process, as its main() would, and keeps what it wrote.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "pk17_app.h"

namespace pk::test {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ReadBack(std::FILE* file)
{
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}

inline ToolRun RunTool(const std::vector<std::string>& arguments)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ToolRun run;
    run.exitCode = cli::RunPk17(arguments, out, err);
    run.out = ReadBack(out);
    run.err = ReadBack(err);
    return run;
}

}  // namespace pk::test
