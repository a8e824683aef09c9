#include "emulator_set.h"

#include <cstdlib>

namespace pk::test {

struct EmulatorSet::State {};

EmulatorSet::EmulatorSet() : state_(nullptr) {}
EmulatorSet::~EmulatorSet() = default;

unsigned EmulatorSet::Port(EmulatorKind kind)
{
    const char* variable = "";
    switch (kind) {
    case EmulatorKind::Ok: variable = "PK_EMU_PORT_OK"; break;
    case EmulatorKind::Silent: variable = "PK_EMU_PORT_SILENT"; break;
    case EmulatorKind::Tenth: variable = "PK_EMU_PORT_TENTH"; break;
    case EmulatorKind::Slow: variable = "PK_EMU_PORT_SLOW"; break;
    case EmulatorKind::Partial: variable = "PK_EMU_PORT_PARTIAL"; break;
    case EmulatorKind::Flaky: variable = "PK_EMU_PORT_FLAKY"; break;
    case EmulatorKind::Missing: variable = "PK_EMU_PORT_MISSING"; break;
    case EmulatorKind::Named19200: variable = "PK_EMU_PORT_19200"; break;
    case EmulatorKind::Denied: variable = "PK_PORT_DENIED"; break;
    case EmulatorKind::Corrupt: variable = "PK_EMU_PORT_CORRUPT"; break;
    case EmulatorKind::Late: variable = "PK_EMU_PORT_LATE"; break;
    case EmulatorKind::NoEcho: variable = "PK_EMU_PORT_NOECHO"; break;
    case EmulatorKind::EchoLine: variable = "PK_EMU_PORT_ECHOLINE"; break;
    case EmulatorKind::LostFirstAnswers: variable = "PK_EMU_PORT_LOSSY"; break;
    case EmulatorKind::BadBlock: variable = "PK_EMU_PORT_BADBLOCK"; break;
    }
    const char* value = std::getenv(variable);
    return value != nullptr ? static_cast<unsigned>(std::atoi(value)) : 0;
}

}  // namespace pk::test
