// pk17_manuals OUTPUT_FOLDER VERSION EMULATOR_HELP: writes the manual pages of pk17 and of the
// emulator and pk17's bash completion, all made from the programs' own help texts. The
// emulator's help comes as the file its built program printed, so that this generator links
// nothing of the emulator.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "bash_completion.h"
#include "command_line.h"
#include "help_texts.h"
#include "line_speeds.h"
#include "man_page.h"
#include "small_file.h"

namespace {

using namespace pk::cli;

constexpr char kEmulator[] = "PeltaKestra17Emu";

ManPage Pk17Page(const std::string& source)
{
    const UsageSplit overview = SplitUsage(CommandHelp(""));
    ManPage page{"pk17", ToolSummary(), source, overview.synopsis, {}};
    page.sections.push_back({"description", "", overview.rest});
    for (const std::string& topic : HelpTopics())
        page.sections.push_back({"commands", topic, CommandHelp(topic)});
    const std::string options = OptionsHelp();
    const size_t exitCodes = options.find("Exit codes:");
    page.sections.push_back({"options", "", options.substr(0, exitCodes)});
    if (exitCodes != std::string::npos)
        page.sections.push_back({"exit status", "", options.substr(exitCodes)});
    page.sections.push_back({"see also", "", std::string(kEmulator) + "(1)"});
    return page;
}

ManPage EmulatorPage(const std::string& help, const std::string& source)
{
    // The synopsis leaves out the program's name, so the path the help was printed under
    // does not reach the page.
    const UsageSplit usage = SplitUsage(help);
    // The NAME line is the help's first sentence.
    std::string summary = usage.rest.substr(0, usage.rest.find('.'));
    if (!summary.empty())
        summary[0] = char(std::tolower(static_cast<unsigned char>(summary[0])));
    ManPage page{kEmulator, summary, source, usage.synopsis, {}};
    page.sections.push_back({"description", "", usage.rest});
    page.sections.push_back({"see also", "", "pk17(1)"});
    return page;
}

bool Write(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.good())
        std::fprintf(stderr, "pk17_manuals: cannot write %s\n", path.c_str());
    return file.good();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: pk17_manuals OUTPUT_FOLDER VERSION EMULATOR_HELP\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string source = std::string("PeltaKestra17 ") + argv[2];
    std::string error;
    const std::optional<std::string> emulatorHelp = service::ReadSmallFile(argv[3], 64 * 1024, &error);
    if (!emulatorHelp || emulatorHelp->empty()) {
        std::fprintf(stderr, "pk17_manuals: %s: %s\n", argv[3], emulatorHelp ? "empty" : error.c_str());
        return 1;
    }

    CompletionWords words;
    for (const std::string& topic : HelpTopics())
        for (const std::string& usage : UsageWordLines(topic, CommandHelp(topic)))
            words.usages.push_back(usage);
    words.valueOptions.assign(ValueOptions().begin(), ValueOptions().end());
    words.flagOptions.assign(FlagOptions().begin(), FlagOptions().end());
    words.speeds = LineSpeeds();

    const bool ok = Write(folder + "/pk17.1", ManPageText(Pk17Page(source))) &&
                    Write(folder + "/" + kEmulator + ".1", ManPageText(EmulatorPage(*emulatorHelp, source))) &&
                    Write(folder + "/pk17.bash-completion", BashCompletionScript(words));
    return ok ? 0 : 1;
}
