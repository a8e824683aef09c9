/*
 * Picks the start action in one pass over the arguments, comparing each switch as a whole word
 * without regard to case.
 */
#include "testapp/logic/command_line.h"

#include <cwctype>

namespace pk::testapp {

namespace {

bool SameWord(const std::wstring& word, const wchar_t* name)
{
    size_t i = 0;
    for (; i < word.size() && name[i] != L'\0'; ++i)
        if (std::towlower(static_cast<wint_t>(word[i])) != std::towlower(static_cast<wint_t>(name[i])))
            return false;
    // Both must end together, so "Reg" does not match "Register".
    return i == word.size() && name[i] == L'\0';
}

}  // namespace

StartAction ParseCommandLine(const std::vector<std::wstring>& arguments)
{
    bool embedding = false;
    for (const std::wstring& argument : arguments) {
        if (argument.size() < 2 || (argument[0] != L'/' && argument[0] != L'-'))
            continue;
        const std::wstring word = argument.substr(1);
        if (SameWord(word, L"Register") || SameWord(word, L"Regserver"))
            return StartAction::Register;
        if (SameWord(word, L"Unregister") || SameWord(word, L"Unregserver"))
            return StartAction::Unregister;
        // Only remembered, because a later register or unregister switch still wins: "/Embedding
        // /Register" gives Register.
        if (SameWord(word, L"Embedding") || SameWord(word, L"Automation"))
            embedding = true;
    }
    return embedding ? StartAction::Embedding : StartAction::ShowWindow;
}

}  // namespace pk::testapp
