/*
 * Turns help texts into a bash script that completes pk17 commands. UsageWordLines reduces a help
 * text to plain word sequences, which reach BashCompletionScript in CompletionWords together with
 * the option names and speeds. The script stores the sequences in an array, and its _pk17 function
 * compares them with the words typed so far at each completion.
 */
#include "bash_completion.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <sstream>

#include "command_line.h"

namespace pk::cli {

namespace {

std::vector<std::string> Split(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

std::string Join(const std::vector<std::string>& words, const char* separator)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : separator) + word;
    return text;
}

// Drops the characters wherever they stand in the word, so "[set|pulse" becomes "set|pulse" and
// "N]]" becomes "N".
std::string Strip(std::string word, const char* characters)
{
    word.erase(std::remove_if(word.begin(), word.end(), [&](char c) { return std::strchr(characters, c) != nullptr; }),
               word.end());
    return word;
}

}  // namespace

std::vector<std::string> UsageWordLines(const std::string& command, const std::string& help)
{
    // The usage line and its continuation lines, which start with "|".
    std::istringstream lines(help);
    std::string line, usage;
    // Collects one usage: the first line whose first word is "usage:", then the lines directly
    // below that start with "|". Any other line ends it. A continuation keeps its "|", which later
    // separates it from the alternative before.
    while (std::getline(lines, line)) {
        const std::vector<std::string> words = Split(line);
        if (usage.empty() && !words.empty() && words[0] == "usage:")
            usage = line.substr(line.find(':') + 1);
        else if (!usage.empty() && !words.empty() && words[0] == "|")
            usage += " " + line;
        else if (!usage.empty())
            break;
    }
    std::vector<std::string> result;
    std::vector<std::string> current;
    // Closes the alternative gathered so far. An empty one, as left by a leading "|", is dropped.
    // For the command "memory", the alternative "read FILE" becomes "memory read FILE".
    auto finish = [&] {
        if (current.empty())
            return;
        if (current[0] != command)
            current.insert(current.begin(), command);
        result.push_back(Join(current, " "));
        current.clear();
    };
    const std::vector<std::string> words = Split(usage);
    for (size_t i = 0; i < words.size(); ++i) {
        // Only a "|" standing alone separates alternatives. "program|data|eeprom" has no blanks,
        // so it stays one word here and the script splits it.
        if (words[i] == "|") {
            finish();
            continue;
        }
        // Brackets go first, so that "[--ms" is recognised as an option below. "relays [set|pulse
        // MASK STATES [--ms N]]" thus becomes "relays set|pulse MASK STATES": "--ms" is dropped
        // and takes "N]]" with it.
        const std::string word = Strip(words[i], "[]");
        if (i == 0 && word == "pk17")
            continue;
        if (word.rfind("--", 0) == 0) {
            // An option with a value in the usage ("--ms N") takes the next word with it.
            if (ValueOptions().count(word.substr(2)) != 0 && i + 1 < words.size())
                ++i;
            continue;
        }
        if (!word.empty())
            current.push_back(word);
    }
    // The last alternative has no "|" behind it to close it.
    finish();
    return result;
}

std::string BashCompletionScript(const CompletionWords& words)
{
    std::vector<std::string> valueOptions, allOptions;
    for (const std::string& name : words.valueOptions)
        valueOptions.push_back("--" + name);
    // The value options are also kept apart, as the script needs them for its case patterns; the
    // full list is what it offers after a dash.
    allOptions = valueOptions;
    for (const std::string& name : words.flagOptions)
        allOptions.push_back("--" + name);
    std::sort(allOptions.begin(), allOptions.end());
    std::vector<std::string> speeds;
    for (uint32_t speed : words.speeds)
        speeds.push_back(std::to_string(speed));

    std::ostringstream out;
    out << "# bash completion for pk17, made from its help texts.\n"
           "_pk17_usages=(\n";
    for (const std::string& usage : words.usages)
        out << "    \"" << usage << "\"\n";
    // Bash leaves a pattern without matches as it is, so each name is tested with -e before it is
    // printed. For PK_SERIAL_DIR the folder is cut off, which leaves COMn.
    out << ")\n"
           "\n"
           "# Ports: COMn in the folder named by PK_SERIAL_DIR, then the serial devices.\n"
           "_pk17_ports() {\n"
           "    local f\n"
           "    if [[ -n ${PK_SERIAL_DIR:-} ]]; then\n"
           "        for f in \"$PK_SERIAL_DIR\"/COM*; do [[ -e $f ]] && printf '%s\\n' \"${f##*/}\"; done\n"
           "    fi\n"
           "    for f in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do [[ -e $f ]] && printf '%s\\n' \"$f\"; done\n"
           "}\n"
           "\n"
           "_pk17() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    COMPREPLY=()\n"
           "    case $prev in\n"
           "        --port) COMPREPLY=($(compgen -W \"$(_pk17_ports)\" -- \"$cur\")); return ;;\n"
           "        --baud) COMPREPLY=($(compgen -W \""
        << Join(speeds, " ") << "\" -- \"$cur\")); return ;;\n";
    // After these options the script returns with an empty COMPREPLY, so their values get no
    // suggestions. The line is left out for an empty list, as a case branch without a pattern is a
    // syntax error in bash.
    std::vector<std::string> others;
    for (const std::string& option : valueOptions)
        if (option != "--port" && option != "--baud")
            others.push_back(option);
    if (!others.empty())
        out << "        " << Join(others, "|") << ") return ;;\n";
    // Options are skipped before matching, so words[k] lines up with tokens[k] of a usage. A token
    // starting with a lower-case letter must contain the typed word; the bars around both make
    // that a whole-word test: "data" is found in "|program|data|eeprom|", "dat" is not. Other
    // tokens accept any word. After "memory read", the usage "memory read program|data|eeprom
    // FILE" offers program, data and eeprom; one word later it offers file names. A usage with no
    // token left is passed over, and a word shared by several usages is offered once.
    out << "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \""
        << Join(allOptions, " ")
        << "\" -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    # The words before the cursor, without options and their values.\n"
           "    local words=() i\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        case ${COMP_WORDS[i]} in\n"
           "            "
        << Join(valueOptions, "|")
        << ") ((i++)) ;;\n"
           "            -*) ;;\n"
           "            *) words+=(\"${COMP_WORDS[i]}\") ;;\n"
           "        esac\n"
           "    done\n"
           "    # Each usage whose words so far agree offers its next word: literal words as they\n"
           "    # are, FILE as file names; other place-holders (numbers, text) offer nothing.\n"
           "    local usage offers=\"\" files=\"\" k ok token\n"
           "    for usage in \"${_pk17_usages[@]}\"; do\n"
           "        local tokens=($usage)\n"
           "        ((${#tokens[@]} > ${#words[@]})) || continue\n"
           "        ok=1\n"
           "        for ((k = 0; k < ${#words[@]}; k++)); do\n"
           "            token=${tokens[k]}\n"
           "            if [[ $token == [[:lower:]]* && \"|$token|\" != *\"|${words[k]}|\"* ]]; then ok=0; break; fi\n"
           "        done\n"
           "        ((ok)) || continue\n"
           "        token=${tokens[${#words[@]}]}\n"
           "        if [[ $token == [[:lower:]]* ]]; then\n"
           "            for k in ${token//|/ }; do [[ \" $offers \" == *\" $k \"* ]] || offers+=\" $k\"; done\n"
           "        elif [[ $token == FILE ]]; then\n"
           "            files=1\n"
           "        fi\n"
           "    done\n"
           "    COMPREPLY=($(compgen -W \"$offers\" -- \"$cur\"))\n"
           "    if [[ -n $files ]]; then COMPREPLY+=($(compgen -f -- \"$cur\")); fi\n"
           "}\n"
           "complete -F _pk17 pk17\n";
    return out.str();
}

}  // namespace pk::cli
