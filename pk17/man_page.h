// A manual page in the man macros, made from plain help texts: each text is shown as it is
// written (its own line breaks and columns), so the page says exactly what --help says.
#pragma once

#include <string>
#include <vector>

namespace pk::cli {

struct ManSection {
    std::string heading;     // .SH, written once for a run of sections with the same heading
    std::string subheading;  // .SS, or nothing
    std::string text;        // plain text, kept line by line
};

struct ManPage {
    std::string name;      // the program, e.g. pk17
    std::string summary;   // the NAME line after the dash
    std::string source;    // the footer, e.g. "PeltaKestra17 0.9.0.4"
    std::string synopsis;  // plain text after the program's name
    std::vector<ManSection> sections;
};

std::string ManPageText(const ManPage& page);

// "usage: pk17 COMMAND [ARGS]\nRest..." split at its first line end: the usage line without
// "usage: " and the program's name, and the rest.
struct UsageSplit {
    std::string synopsis;
    std::string rest;
};
UsageSplit SplitUsage(const std::string& help);

}  // namespace pk::cli
