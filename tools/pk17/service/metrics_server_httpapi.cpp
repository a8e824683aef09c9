#include "metrics_server.h"

#include <winsock2.h>
#include <windows.h>
#include <http.h>

#include <cstring>
#include <thread>
#include <vector>

#include "service_text_win32.h"

namespace pk::cli::service {

namespace {

constexpr ULONG kRequestBufferSize = 16 * 1024;

// The URL prefix the HTTP service routes to us: every path of the address, so that a wrong
// path gets our 404 rather than the service's.
std::wstring UrlPrefix(const MetricsAddress& address)
{
    std::wstring host = Utf8ToWide(address.host);
    if (host == L"0.0.0.0" || host == L"::" || host == L"*")
        host = L"+";
    else if (host.find(L':') != std::wstring::npos)
        host = L"[" + host + L"]";
    return L"http://" + host + L":" + std::to_wstring(address.port) + L"/";
}

class HttpApiMetricsServer : public MetricsServer {
public:
    HttpApiMetricsServer(MetricsAddress address, std::function<std::string()> render)
        : address_(std::move(address)), render_(std::move(render))
    {
    }
    ~HttpApiMetricsServer() override { Stop(); }

    bool Start(std::string* error) override
    {
        if (address_.port == 0) {
            *error = "the metrics endpoint needs a port other than 0 on Windows";
            return false;
        }
        ULONG result = HttpInitialize(HTTPAPI_VERSION_1, HTTP_INITIALIZE_SERVER, nullptr);
        if (result != NO_ERROR) {
            *error = "the HTTP service cannot be used (error " + std::to_string(result) + ")";
            return false;
        }
        initialized_ = true;
        url_ = UrlPrefix(address_);
        result = HttpCreateHttpHandle(&queue_, 0);
        if (result == NO_ERROR)
            result = HttpAddUrl(queue_, url_.c_str(), nullptr);
        if (result != NO_ERROR) {
            *error = "cannot listen on " + WideToUtf8(url_) + " (error " + std::to_string(result) + ")";
            Release();
            return false;
        }
        stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ioEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this] { Serve(); });
        return true;
    }

    uint16_t Port() const override { return address_.port; }

    void Stop() override
    {
        if (thread_.joinable()) {
            SetEvent(stopEvent_);
            thread_.join();
        }
        Release();
    }

private:
    void Release()
    {
        if (queue_ != nullptr) {
            HttpRemoveUrl(queue_, url_.c_str());
            CloseHandle(queue_);
            queue_ = nullptr;
        }
        for (HANDLE* event : {&stopEvent_, &ioEvent_}) {
            if (*event != nullptr)
                CloseHandle(*event), *event = nullptr;
        }
        if (initialized_)
            HttpTerminate(HTTP_INITIALIZE_SERVER, nullptr);
        initialized_ = false;
    }

    void Serve()
    {
        std::vector<char> buffer(kRequestBufferSize);
        auto* request = reinterpret_cast<HTTP_REQUEST*>(buffer.data());
        for (;;) {
            OVERLAPPED overlapped{};
            overlapped.hEvent = ioEvent_;
            ResetEvent(ioEvent_);
            std::memset(buffer.data(), 0, buffer.size());
            ULONG result =
                HttpReceiveHttpRequest(queue_, HTTP_NULL_ID, 0, request, ULONG(buffer.size()), nullptr, &overlapped);
            if (result == ERROR_IO_PENDING) {
                const HANDLE events[] = {stopEvent_, ioEvent_};
                if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) {
                    CancelIoEx(queue_, &overlapped);
                    DWORD ignored = 0;
                    GetOverlappedResult(queue_, &overlapped, &ignored, TRUE);
                    return;
                }
                DWORD received = 0;
                result = GetOverlappedResult(queue_, &overlapped, &received, FALSE) ? NO_ERROR : GetLastError();
            }
            if (WaitForSingleObject(stopEvent_, 0) == WAIT_OBJECT_0)
                return;
            if (result == ERROR_MORE_DATA) {
                Respond(request->RequestId, 431, "Request Header Fields Too Large", "");
                continue;
            }
            if (result != NO_ERROR)
                continue;
            const std::wstring path = request->CookedUrl.pAbsPath != nullptr
                                          ? std::wstring(request->CookedUrl.pAbsPath,
                                                         request->CookedUrl.AbsPathLength / sizeof(wchar_t))
                                          : L"";
            if (request->Verb != HttpVerbGET && request->Verb != HttpVerbHEAD)
                Respond(request->RequestId, 405, "Method Not Allowed", "");
            else if (path != Utf8ToWide(kMetricsPath))
                Respond(request->RequestId, 404, "Not Found", "");
            else
                Respond(request->RequestId, 200, "OK", request->Verb == HttpVerbHEAD ? "" : render_());
        }
    }

    void Respond(HTTP_REQUEST_ID id, USHORT status, const char* reason, const std::string& body)
    {
        HTTP_RESPONSE response{};
        response.StatusCode = status;
        response.pReason = reason;
        response.ReasonLength = USHORT(std::strlen(reason));
        HTTP_KNOWN_HEADER& type = response.Headers.KnownHeaders[HttpHeaderContentType];
        type.pRawValue = kMetricsContentType;
        type.RawValueLength = USHORT(std::strlen(kMetricsContentType));
        HTTP_DATA_CHUNK chunk{};
        if (!body.empty()) {
            chunk.DataChunkType = HttpDataChunkFromMemory;
            chunk.FromMemory.pBuffer = const_cast<char*>(body.data());
            chunk.FromMemory.BufferLength = ULONG(body.size());
            response.EntityChunkCount = 1;
            response.pEntityChunks = &chunk;
        }
        ULONG sent = 0;
        HttpSendHttpResponse(queue_, id, 0, &response, nullptr, &sent, nullptr, 0, nullptr, nullptr);
    }

    MetricsAddress address_;
    std::function<std::string()> render_;
    std::wstring url_;
    bool initialized_ = false;
    HANDLE queue_ = nullptr;
    HANDLE stopEvent_ = nullptr;
    HANDLE ioEvent_ = nullptr;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<MetricsServer> MakeMetricsServer(const MetricsAddress& address, std::function<std::string()> render)
{
    return std::make_unique<HttpApiMetricsServer>(address, std::move(render));
}

}  // namespace pk::cli::service
