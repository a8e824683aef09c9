#include "man_page.h"

#include <cctype>
#include <sstream>

namespace pk::cli {

namespace {

// Text as troff prints it: backslashes and minus signs escaped (a plain "-" may come out as
// a hyphen, and an option copied from the page would then not work), and a line that starts
// with a control character guarded.
std::string Escape(const std::string& line)
{
    std::string out;
    if (!line.empty() && (line[0] == '.' || line[0] == '\''))
        out = "\\&";
    for (char c : line) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

void Preformatted(std::ostringstream& out, const std::string& text)
{
    out << ".nf\n";
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        out << (line.empty() ? std::string() : Escape(line)) << "\n";
    out << ".fi\n";
}

}  // namespace

std::string ManPageText(const ManPage& page)
{
    std::ostringstream out;
    out << ".TH " << Upper(page.name) << " 1 \"\" \"" << page.source << "\" \"User Commands\"\n";
    out << ".SH NAME\n" << Escape(page.name) << " \\- " << Escape(page.summary) << "\n";
    out << ".SH SYNOPSIS\n.B " << Escape(page.name) << "\n" << Escape(page.synopsis) << "\n";
    std::string heading;
    for (const ManSection& section : page.sections) {
        if (section.heading != heading) {
            heading = section.heading;
            out << ".SH " << Upper(heading) << "\n";
        }
        if (!section.subheading.empty())
            out << ".SS " << Escape(section.subheading) << "\n";
        Preformatted(out, section.text);
    }
    return out.str();
}

UsageSplit SplitUsage(const std::string& help)
{
    const size_t end = help.find('\n');
    std::string first = help.substr(0, end);
    const std::string rest = end == std::string::npos ? "" : help.substr(end + 1);
    const size_t colon = first.find(':');
    if (colon != std::string::npos && colon + 1 < first.size())
        first = first.substr(colon + 2);  // "usage: " or "Usage: "
    const size_t space = first.find(' ');
    return {space == std::string::npos ? "" : first.substr(space + 1), rest};
}

}  // namespace pk::cli
