/*
 * Collects what the keeper's threads count and renders it as Prometheus text. Updates change the
 * shared data_ under lock_, while a reader takes a copy through Snapshot and hands it to
 * FormatMetrics, which then needs no lock. FormatMetrics appends one family after another to a
 * Writer, with Label and Number turning strings and doubles into text the format accepts. Answer
 * times are stored as separate bucket counts and summed up only when rendered.
 */
#include "service_metrics.h"

#include <cstdio>
#include <cstdlib>

#include "device_texts.h"

namespace pk::cli::service {

namespace {

// How many bits of the relays value are rendered, counted from bit 0.
constexpr int kRelayCount = 4;

// Label values escape backslash, double quote and line feed.
std::string LabelValue(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // The comma operator puts both appends under the if, so a"b becomes a\"b. Without the
        // backslash the quote would end the label value early.
        if (c == '\\' || c == '"')
            out += '\\', out += c;
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// The shortest text that reads back as the same double.
std::string Number(double value)
{
    char text[32];
    // 0.025 gives "0.03" at precision 1, which reads back differently, and "0.025" at precision 2,
    // which ends the loop. Seventeen significant digits are enough for any finite double. A NaN
    // equals nothing, so it runs through all passes and keeps the text of the last one.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

// Builds the text strictly in call order and checks nothing: the caller must call Family before
// the samples of that name and keep those samples together, as the format groups lines by family.
class Writer {
public:
    void Family(const std::string& name, const char* type, const char* help)
    {
        // The help text goes in unescaped, so it must hold no line feed or backslash.
        text_ += "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }
    void Sample(const std::string& name, uint64_t value) { text_ += name + " " + std::to_string(value) + "\n"; }
    // `labels` is what stands between the braces: pairs made by Label, joined with commas and
    // already escaped.
    void Sample(const std::string& name, const std::string& labels, uint64_t value)
    {
        text_ += name + "{" + labels + "} " + std::to_string(value) + "\n";
    }
    // For doubles that Number has formatted; std::to_string would cut them to six decimals.
    void SampleText(const std::string& name, const std::string& value) { text_ += name + " " + value + "\n"; }
    std::string Text() const { return text_; }

private:
    std::string text_;
};

// Only the value is escaped; the name must already be a valid label name.
std::string Label(const std::string& name, const std::string& value)
{
    return name + "=\"" + LabelValue(value) + "\"";
}

}  // namespace

MetricsSnapshot ServiceMetrics::Snapshot() const
{
    // Held just while the copy is made, so slow formatting or sending does not hold up the threads
    // that count.
    std::lock_guard<std::mutex> guard(lock_);
    return data_;
}

void ServiceMetrics::ObserveAnswer(double seconds)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Counts the answer in the first bucket that fits, bounds included: 0.03 s goes to index 3
    // (0.05). An answer of 3 s fits none and shows only in `answers`, and so in the +Inf bucket.
    for (size_t i = 0; i < kAnswerBuckets.size(); ++i) {
        if (seconds <= kAnswerBuckets[i]) {
            ++data_.answerBuckets[i];
            break;
        }
    }
    // Changed under the same lock as the bucket, so a snapshot never shows the bucket without its
    // count and sum.
    ++data_.answers;
    data_.answerSeconds += seconds;
}

std::string FormatMetrics(const MetricsSnapshot& s)
{
    Writer w;
    w.Family("pk17_device_up", "gauge", "1 while the device answers, 0 while it cannot be reached");
    w.Sample("pk17_device_up", s.deviceUp ? 1 : 0);
    // The value is a constant 1; the information is in the labels.
    if (s.identity) {
        w.Family("pk17_device_info", "gauge", "The device's identity, from its last device type answer");
        w.Sample("pk17_device_info",
                 Label("device_type", s.identity->deviceType) + "," + Label("serial_number", s.identity->serialNumber) +
                     "," + Label("software_version", s.identity->softwareVersion) + "," +
                     Label("name", s.identity->name),
                 1);
    }
    // `state` stands for the flags too: they are read below without a test of their own, so
    // whoever sets one must set both.
    if (s.device.state) {
        w.Family("pk17_device_state", "gauge",
                 "State byte: 1 normal control, 2 RESET held, 3 short RESET press, 4 long RESET press, "
                 "5 delay before power-off");
        w.Sample("pk17_device_state", *s.device.state);
        w.Family("pk17_device_flag", "gauge", "Each state flag, 1 when set");
        for (const FlagBit& bit : StateFlagBits())
            w.Sample("pk17_device_flag", Label("flag", bit.key), (*s.device.flags & bit.mask) ? 1 : 0);
    }
    // The same holds here for `mode` and `modeReason`.
    if (s.device.mode) {
        w.Family("pk17_device_mode", "gauge", "0 main mode, 1 programming mode");
        w.Sample("pk17_device_mode", *s.device.mode != 0 ? 1 : 0);
        w.Family("pk17_device_mode_reason", "gauge", "Why the device is in its mode (programming mode only)");
        w.Sample("pk17_device_mode_reason", *s.device.modeReason);
    }
    if (s.device.relays) {
        w.Family("pk17_relay_on", "gauge", "Each relay, 1 when on");
        // Bit i is relay i + 1, so a value of 0x05 reports relays 1 and 3 as on.
        for (int i = 0; i < kRelayCount; ++i)
            w.Sample("pk17_relay_on", Label("relay", std::to_string(i + 1)), (*s.device.relays >> i) & 1);
    }
    w.Family("pk17_watchdog_feeding", "gauge", "1 while the health checks (or their grace) allow feeding");
    w.Sample("pk17_watchdog_feeding", s.feeding ? 1 : 0);
    w.Family("pk17_watchdog_feeds_total", "counter", "Watchdog feeds the device answered");
    w.Sample("pk17_watchdog_feeds_total", s.feeds);
    w.Family("pk17_watchdog_skipped_feeds_total", "counter", "Feeds withheld because the health checks failed");
    w.Sample("pk17_watchdog_skipped_feeds_total", s.skippedFeeds);
    w.Family("pk17_watchdog_late_feeds_total", "counter",
             "Feeds whose request went out later than their due time allows");
    w.Sample("pk17_watchdog_late_feeds_total", s.lateFeeds);
    if (s.feedLatenessSeconds) {
        w.Family("pk17_watchdog_feed_lateness_seconds", "gauge",
                 "How long after its due time the last feed's request went out");
        w.SampleText("pk17_watchdog_feed_lateness_seconds", Number(*s.feedLatenessSeconds));
    }
    w.Family("pk17_skipped_polls_total", "counter",
             "Reads of the mode and relays left out because they would have made a feed late");
    w.Sample("pk17_skipped_polls_total", s.skippedPolls);
    w.Family("pk17_health_ok", "gauge", "1 while every health check passes");
    w.Sample("pk17_health_ok", s.healthy ? 1 : 0);
    // With no checks set up both families are left out, rather than written without samples.
    if (!s.checks.empty()) {
        w.Family("pk17_health_check_ok", "gauge", "Each health check, 1 when its last round passed");
        // The kind is the only label, so kinds must differ or two samples would name the same
        // series. The failures get a loop of their own below because samples of two families must
        // not be mixed.
        for (const CheckMetric& check : s.checks)
            w.Sample("pk17_health_check_ok", Label("check", check.kind), check.ok ? 1 : 0);
        w.Family("pk17_health_check_failures_total", "counter", "Rounds in which each health check failed");
        for (const CheckMetric& check : s.checks)
            w.Sample("pk17_health_check_failures_total", Label("check", check.kind), check.failures);
    }
    w.Family("pk17_requests_total", "counter", "Requests to the device that ended, answered or not");
    w.Sample("pk17_requests_total", s.requests);
    w.Family("pk17_request_retries_total", "counter", "Attempts beyond the first of a request");
    w.Sample("pk17_request_retries_total", s.retries);
    w.Family("pk17_link_errors_total", "counter", "Failed opens of the port and requests without a valid answer");
    w.Sample("pk17_link_errors_total", s.linkErrors);
    w.Family("pk17_device_errors_total", "counter", "Answers that carried a device error byte");
    w.Sample("pk17_device_errors_total", s.deviceErrors);
    w.Family("pk17_answer_seconds", "histogram", "Time from a request's last attempt written to its answer");
    // Running sum that makes the buckets cumulative: stored counts 2, 0, 3 come out as 2, 2, 5.
    uint64_t cumulative = 0;
    for (size_t i = 0; i < kAnswerBuckets.size(); ++i) {
        cumulative += s.answerBuckets[i];
        w.Sample("pk17_answer_seconds_bucket", Label("le", Number(kAnswerBuckets[i])), cumulative);
    }
    // Taken from `answers` and not from the running sum, which lacks the answers slower than the
    // last bound. It therefore equals the _count sample, as a histogram requires.
    w.Sample("pk17_answer_seconds_bucket", Label("le", "+Inf"), s.answers);
    w.SampleText("pk17_answer_seconds_sum", Number(s.answerSeconds));
    w.Sample("pk17_answer_seconds_count", s.answers);
    return w.Text();
}

}  // namespace pk::cli::service
