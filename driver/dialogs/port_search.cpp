/*
 * Walks the rows in order, trying each port at one speed after another through the supplied probe
 * and reporting every attempt to the rows. The first answer ends that row, and the search goes on
 * to the next.
 */
#include "driver/dialogs/port_search.h"

namespace pk::dialogs {

PortTimeouts SearchTimeouts()
{
    return AnswerTimeouts();
}

LineSettings SearchLineSettings(int32_t baudRate)
{
    LineSettings settings;
    settings.baudRate = static_cast<uint32_t>(baudRate);
    return settings;
}

void SearchPorts(ISearchRows& rows, const int32_t* speeds, size_t speedCount,
                 const std::atomic<bool>& abortRequested, const DeviceProbe& probe)
{
    const size_t rowCount = rows.RowCount();
    const PortTimeouts timeouts = SearchTimeouts();
    for (size_t row = 0; row < rowCount && !abortRequested.load(); ++row) {
        uint8_t port = 0;
        // Asked when the row's turn comes, so a tick changed during the search still counts for
        // rows not yet reached.
        if (!rows.PortToProbe(row, &port))
            continue;
        bool found = false;
        for (size_t s = 0; s < speedCount && !found && !abortRequested.load(); ++s) {
            rows.ShowSpeedTried(row, speeds[s]);
            DeviceIdentity identity;
            found = probe(port, SearchLineSettings(speeds[s]), timeouts, &identity);
            if (found)
                rows.MarkFound(row, speeds[s], identity.name);
            else
                rows.ShowNotFound(row);
        }
    }
}

}  // namespace pk::dialogs
