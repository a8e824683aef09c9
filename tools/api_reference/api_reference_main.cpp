// Writes docs/api-reference.md to the path given, or to standard output.
#include <cstdio>
#include <string>

#include "api_reference_text.h"

int main(int argc, char** argv)
{
    const std::string text = pk::docs::ApiReferenceText();
    std::FILE* out = argc > 1 ? std::fopen(argv[1], "wb") : stdout;
    if (out == nullptr) {
        std::fprintf(stderr, "pk_api_reference: cannot write %s\n", argv[1]);
        return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    const bool closed = out == stdout || std::fclose(out) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "pk_api_reference: writing failed\n");
        return 1;
    }
    return 0;
}
