/*
 * Serves the metrics text through the Windows HTTP Server API with one thread of its own. Start
 * opens the service, creates a request queue, registers a URL on it and starts the thread, which
 * receives one request at a time, judges its head through MetricsRefusal and sends the answer
 * before it receives the next. Two events steer that thread: one tells it to stop, the other that
 * a pending receive has finished. Stop joins the thread before it releases the handles, because
 * the thread uses them until it returns.
 */
#include "metrics_server.h"

#include <winsock2.h>
#include <windows.h>
#include <http.h>

#include <cstring>
#include <thread>
#include <vector>

#include "service_text_win32.h"
#include "system_error_text.h"

namespace pk::cli::service {

namespace {

// Holds the HTTP_REQUEST structure together with the strings it points to. A head that does not
// fit ends the receive with ERROR_MORE_DATA, which Serve answers with 431.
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

    ListenResult Start(std::string* error) override
    {
        // The registered URL must name its port, and Port() returns the configured one, so there
        // is no system-chosen port to report.
        if (address_.port == 0) {
            *error = "the metrics endpoint needs a port other than 0 on Windows";
            return ListenResult::Failed;
        }
        ULONG result = HttpInitialize(HTTPAPI_VERSION_1, HTTP_INITIALIZE_SERVER, nullptr);
        if (result != NO_ERROR) {
            *error = "the HTTP service cannot be used (" + SystemErrorText(result) + ")";
            return ListenResult::Failed;
        }
        // Set before the steps that may still fail, so that Release pairs this HttpInitialize with
        // its HttpTerminate.
        initialized_ = true;
        url_ = UrlPrefix(address_);
        result = HttpCreateHttpHandle(&queue_, 0);
        if (result == NO_ERROR)
            result = HttpAddUrl(queue_, url_.c_str(), nullptr);
        urlAdded_ = result == NO_ERROR;
        if (result != NO_ERROR) {
            *error = "cannot listen on " + WideToUtf8(url_) + " (" + SystemErrorText(result) + ")";
            Release();
            // The HTTP service answers so for an address another process registered, and
            // for a port another program holds outside it.
            return result == ERROR_ALREADY_EXISTS || result == ERROR_SHARING_VIOLATION ? ListenResult::AddressInUse
                                                                                       : ListenResult::Failed;
        }
        // Both events are manual-reset and must exist before the thread starts. The stop event is
        // never reset, so every later check in Serve still sees it.
        stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ioEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this] { Serve(); });
        return ListenResult::Listening;
    }

    uint16_t Port() const override { return address_.port; }

    void Stop() override
    {
        // Not joinable after a failed Start or an earlier Stop, so the destructor can call Stop
        // again.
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
            // Only a registration of ours: the address may be another keeper's.
            if (urlAdded_)
                HttpRemoveUrl(queue_, url_.c_str());
            urlAdded_ = false;
            CloseHandle(queue_);
            queue_ = nullptr;
        }
        // Each handle is nulled once closed, which makes a second Release do nothing.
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
            // A manual-reset event keeps the signal of the previous receive, which would end the
            // wait below too early.
            ResetEvent(ioEvent_);
            std::memset(buffer.data(), 0, buffer.size());
            ULONG result =
                HttpReceiveHttpRequest(queue_, HTTP_NULL_ID, 0, request, ULONG(buffer.size()), nullptr, &overlapped);
            if (result == ERROR_IO_PENDING) {
                const HANDLE events[] = {stopEvent_, ioEvent_};
                // With both events set, the wait reports the lowest index, so a stop wins over a
                // request that has just arrived.
                if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) {
                    CancelIoEx(queue_, &overlapped);
                    DWORD ignored = 0;
                    // Cancelling only asks for the end of the receive. Until it has ended, the
                    // system may write to the buffer and the OVERLAPPED, both locals of this
                    // function, so this waits before returning.
                    GetOverlappedResult(queue_, &overlapped, &ignored, TRUE);
                    return;
                }
                DWORD received = 0;
                // Turns the outcome of a pending receive into the same codes an immediate one
                // returns, so the checks below serve both.
                result = GetOverlappedResult(queue_, &overlapped, &received, FALSE) ? NO_ERROR : GetLastError();
            }
            // A receive that completed at once skipped the wait above, so the stop is checked here
            // too.
            if (WaitForSingleObject(stopEvent_, 0) == WAIT_OBJECT_0)
                return;
            if (result == ERROR_MORE_DATA) {
                Respond(request->RequestId, 431, "");
                continue;
            }
            if (result != NO_ERROR)
                continue;
            // The HTTP service reads and parses the head, with its own limits and time-outs
            // and without a thread of ours; a body is never received here, and a refusal
            // closes the connection so that the service drops the body too.
            const auto refusal = MetricsRefusal(HeadOf(*request));
            if (refusal)
                Respond(request->RequestId, USHORT(*refusal), "");
            else
                Respond(request->RequestId, 200, request->Verb == HttpVerbHEAD ? "" : render_());
        }
    }

    static MetricsRequestHead HeadOf(const HTTP_REQUEST& request)
    {
        MetricsRequestHead head;
        head.method = request.Verb == HttpVerbGET ? "GET" : request.Verb == HttpVerbHEAD ? "HEAD" : "other";
        // AbsPathLength counts bytes, so 16 bytes make the 8 characters of /metrics. The length is
        // needed because the pointer leads into the whole URL, where a query string may follow.
        if (request.CookedUrl.pAbsPath != nullptr)
            head.path = WideToUtf8(std::wstring(request.CookedUrl.pAbsPath, request.CookedUrl.AbsPathLength / sizeof(wchar_t)));
        const HTTP_REQUEST_HEADERS& headers = request.Headers;
        head.headerFields = headers.UnknownHeaderCount;
        // Known headers have fixed slots, and an absent one has length 0. Three filled slots and
        // two unknown headers count as 5.
        for (const HTTP_KNOWN_HEADER& known : headers.KnownHeaders)
            head.headerFields += known.RawValueLength > 0 ? 1 : 0;
        const HTTP_KNOWN_HEADER& length = headers.KnownHeaders[HttpHeaderContentLength];
        // The flag reports body data not yet received. The length is compared as text, so "0"
        // means no body while "00" counts as one.
        head.hasBody = (request.Flags & HTTP_REQUEST_FLAG_MORE_ENTITY_BODY_EXISTS) != 0 ||
                       headers.KnownHeaders[HttpHeaderTransferEncoding].RawValueLength > 0 ||
                       (length.RawValueLength > 0 && std::string(length.pRawValue, length.RawValueLength) != "0");
        head.contentEncoded = headers.KnownHeaders[HttpHeaderContentEncoding].RawValueLength > 0;
        return head;
    }

    static const char* ReasonOf(USHORT status)
    {
        switch (status) {
        case 200: return "OK";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        // Leaves 431, the one other status that MetricsRefusal or Serve passes on.
        default: return "Request Header Fields Too Large";
        }
    }

    void Respond(HTTP_REQUEST_ID id, USHORT status, const std::string& body)
    {
        const char* reason = ReasonOf(status);
        HTTP_RESPONSE response{};
        response.StatusCode = status;
        response.pReason = reason;
        response.ReasonLength = USHORT(std::strlen(reason));
        HTTP_KNOWN_HEADER& type = response.Headers.KnownHeaders[HttpHeaderContentType];
        type.pRawValue = kMetricsContentType;
        type.RawValueLength = USHORT(std::strlen(kMetricsContentType));
        HTTP_DATA_CHUNK chunk{};
        // Refusals and HEAD answers come with an empty body and send no chunk.
        if (!body.empty()) {
            chunk.DataChunkType = HttpDataChunkFromMemory;
            chunk.FromMemory.pBuffer = const_cast<char*>(body.data());
            chunk.FromMemory.BufferLength = ULONG(body.size());
            response.EntityChunkCount = 1;
            response.pEntityChunks = &chunk;
        }
        if (status == 405) {
            HTTP_KNOWN_HEADER& allow = response.Headers.KnownHeaders[HttpHeaderAllow];
            allow.pRawValue = "GET, HEAD";
            allow.RawValueLength = USHORT(std::strlen(allow.pRawValue));
        }
        ULONG sent = 0;
        const ULONG flags = status == 200 ? 0 : HTTP_SEND_RESPONSE_FLAG_DISCONNECT;
        // Without an OVERLAPPED the call returns only when the send is done, so the response, the
        // chunk and the caller's body may be locals.
        HttpSendHttpResponse(queue_, id, flags, &response, nullptr, &sent, nullptr, 0, nullptr, nullptr);
    }

    MetricsAddress address_;
    std::function<std::string()> render_;
    std::wstring url_;
    bool initialized_ = false;
    bool urlAdded_ = false;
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
