// pk17's text is UTF-8 inside; on Windows its command line comes as UTF-16 and a console
// takes text in its own code page. This turns the one into the other at the program's edge.
#pragma once

#ifdef _WIN32

#include <string>
#include <vector>

namespace pk::cli {

// The arguments after the program's name, from the UTF-16 command line: the ANSI argv that
// a plain main() gets has already replaced every character outside the ANSI code page.
std::vector<std::string> Utf8Arguments();

// While it lives, a console attached to pk17 shows its UTF-8 output as UTF-8; the console's
// own code page comes back afterwards, since the shell that started pk17 shares the console.
class CUtf8Console {
public:
    CUtf8Console();
    ~CUtf8Console();
    CUtf8Console(const CUtf8Console&) = delete;
    CUtf8Console& operator=(const CUtf8Console&) = delete;

private:
    unsigned previousOutputPage_ = 0;
};

}  // namespace pk::cli

#endif
