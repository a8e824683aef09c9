#include "emulator_set.h"

#include <map>
#include <memory>

#include "pty/pty_emulator.h"
#include "pty_fixture.h"

namespace pk::test {

struct EmulatorSet::State {
    PortFolder folder;
    std::map<EmulatorKind, std::unique_ptr<emu::PtyEmulator>> running;
    serial_port::Port* deniedHolder = nullptr;
};

EmulatorSet::EmulatorSet() : state_(new State) {}

EmulatorSet::~EmulatorSet()
{
    serial_port::Close(state_->deniedHolder);
    delete state_;
}

unsigned EmulatorSet::Port(EmulatorKind kind)
{
    const unsigned number = 10 + static_cast<unsigned>(kind);
    if (kind == EmulatorKind::Missing || state_->running.count(kind) != 0)
        return number;

    emu::EmulatorOptions options;
    options.linkPath = state_->folder.LinkPath(number);
    switch (kind) {
    case EmulatorKind::Silent: options.faults.dropEvery = 1; break;
    case EmulatorKind::Tenth: options.faults.answerEvery = 10; break;
    case EmulatorKind::Slow: options.faults.delayMs = 300; break;
    case EmulatorKind::Partial: options.faults.partialEvery = 1; break;
    case EmulatorKind::Flaky:
        options.faults.corruptEvery = 3;
        options.faults.partialEvery = 4;
        options.faults.garbageEvery = 5;
        break;
    case EmulatorKind::Named19200:
        options.baud = 19200;
        options.name = kNamed19200Name;
        break;
    case EmulatorKind::Corrupt: options.faults.corruptEvery = 1; break;
    case EmulatorKind::Late:
        options.faults.lateEvery = 3;
        options.faults.delayMs = 400;
        break;
    case EmulatorKind::NoEcho: options.faults.noSequenceEcho = true; break;
    case EmulatorKind::EchoLine:
        options.faults.echo = true;
        options.faults.dropEvery = 1;
        break;
    case EmulatorKind::LostFirstAnswers: options.faults.loseFirstAnswerTo.set(0x76).set(0x78).set(0x03); break;
    case EmulatorKind::BadBlock: options.faults.badBlock = 2; break;
    default: break;
    }
    auto emulator = std::make_unique<emu::PtyEmulator>(options);
    std::string why;
    if (!emulator->Start(&why))
        return 0;
    if (kind == EmulatorKind::Denied) {
        uint32_t osError = 0;
        state_->deniedHolder = serial_port::Open(number, &osError);
        if (state_->deniedHolder == nullptr)
            return 0;
    }
    state_->running[kind] = std::move(emulator);
    return number;
}

}  // namespace pk::test
