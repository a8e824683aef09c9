// A line per driver call that the test program makes, appended to the file named by the
// environment variable PK_TESTAPP_CALL_LOG when it is set (tests read it to see what went
// to the driver and how often); nothing otherwise.
#pragma once

#include <string>

namespace pk::testapp {

void LogCall(const std::wstring& line);

}  // namespace pk::testapp
