// Compiles scripts with the system's own script engines without running them: the script
// samples follow the driver's events, which Wine's script host cannot connect, so here
// they can only be checked for what the engine says of their text. A script engine that is
// never started compiles what it is given and keeps it for later; a syntax error is
// reported at once.
//   script_syntax_check.exe VBScript|JScript FILE...
// Prints one line per file and exits 1 when any file does not compile.
#include <windows.h>
#include <initguid.h>  // the 64-bit parser's identifier is in no import library
#include <activscp.h>

#include <cstdio>
#include <string>

namespace {

// Just enough of a host for the engine to compile: it knows no named items and keeps the
// first error it is told of.
class CompileSite final : public IActiveScriptSite {
public:
    std::wstring error_;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IActiveScriptSite)) {
            *object = static_cast<IActiveScriptSite*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetLCID(LCID* lcid) override
    {
        *lcid = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR, DWORD, IUnknown**, ITypeInfo**) override
    {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* scriptError) override
    {
        if (!error_.empty())
            return S_OK;
        EXCEPINFO info{};
        DWORD context = 0;
        ULONG line = 0;
        LONG column = 0;
        scriptError->GetExceptionInfo(&info);
        scriptError->GetSourcePosition(&context, &line, &column);
        error_ = L"line " + std::to_wstring(line + 1) + L": " +
                (info.bstrDescription != nullptr ? info.bstrDescription : L"(no description)");
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }
};

bool ReadText(const wchar_t* path, std::wstring* text)
{
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    CloseHandle(file);
    const int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    text->assign(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), text->data(), length);
    return true;
}

// Empty when `text` compiles in `language`; what is wrong otherwise.
std::wstring Compile(const wchar_t* language, const std::wstring& text)
{
    CLSID engineId{};
    if (FAILED(CLSIDFromProgID(language, &engineId)))
        return std::wstring(L"no script engine ") + language;
    IActiveScript* engine = nullptr;
    if (FAILED(CoCreateInstance(engineId, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                                reinterpret_cast<void**>(&engine))))
        return std::wstring(L"cannot create the engine ") + language;
    IActiveScriptParse* parser = nullptr;
    CompileSite site;
    std::wstring result;
    if (FAILED(engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parser)))) {
        result = L"the engine parses no text";
    } else if (FAILED(engine->SetScriptSite(&site)) || FAILED(parser->InitNew())) {
        result = L"the engine does not start";
    } else {
        EXCEPINFO exception{};
        const HRESULT hr = parser->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, &exception);
        if (FAILED(hr))
            result = !site.error_.empty() ? site.error_ : L"does not compile (" + std::to_wstring(unsigned(hr)) + L")";
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
    }
    if (parser != nullptr)
        parser->Release();
    engine->Close();
    engine->Release();
    return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        fwprintf(stderr, L"usage: script_syntax_check VBScript|JScript FILE...\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int failures = 0;
    for (int i = 2; i < argc; ++i) {
        std::wstring text;
        const std::wstring problem = ReadText(argv[i], &text) ? Compile(argv[1], text) : L"cannot be read";
        if (problem.empty()) {
            wprintf(L"compiles %ls\n", argv[i]);
        } else {
            wprintf(L"FAIL %ls: %ls\n", argv[i], problem.c_str());
            ++failures;
        }
    }
    CoUninitialize();
    return failures == 0 ? 0 : 1;
}
