#include "metrics_server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace pk::cli::service {

namespace {

class HttplibMetricsServer : public MetricsServer {
public:
    HttplibMetricsServer(MetricsAddress address, std::function<std::string()> render)
        : address_(std::move(address)), render_(std::move(render))
    {
    }
    ~HttplibMetricsServer() override { Stop(); }

    bool Start(std::string* error) override
    {
        server_.Get(kMetricsPath, [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(render_(), kMetricsContentType);
        });
        const int port = address_.port == 0 ? server_.bind_to_any_port(address_.host)
                                            : (server_.bind_to_port(address_.host, address_.port) ? address_.port : -1);
        if (port <= 0) {
            *error = "cannot listen on " + address_.host + ":" + std::to_string(address_.port);
            return false;
        }
        port_ = uint16_t(port);
        thread_ = std::thread([this] {
            server_.listen_after_bind();
            loopEnded_ = true;
        });
        // A stop before the server's loop has begun would not reach it.
        while (!server_.is_running() && !loopEnded_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }

    uint16_t Port() const override { return port_; }

    void Stop() override
    {
        if (!thread_.joinable())
            return;
        server_.stop();
        thread_.join();
    }

private:
    MetricsAddress address_;
    std::function<std::string()> render_;
    httplib::Server server_;
    std::thread thread_;
    std::atomic<bool> loopEnded_{false};
    uint16_t port_ = 0;
};

}  // namespace

std::unique_ptr<MetricsServer> MakeMetricsServer(const MetricsAddress& address, std::function<std::string()> render)
{
    return std::make_unique<HttplibMetricsServer>(address, std::move(render));
}

}  // namespace pk::cli::service
