/*
 * Plays button presses and watchdog lapses against the emulated device and checks the state and
 * flags it reports at exact moments. No real time passes: Ask and Tick hand the model a time made
 * by At, and the model first catches up with whatever fell due before it answers. Times are
 * therefore given in rising order, except in the last test, which shows that an earlier one does
 * not turn the clock back. Watchdog is tested alone first and then inside DeviceModel, where a
 * 0x75 request in the main mode feeds it.
 */
#include <gtest/gtest.h>

#include "emulator_request_helpers.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "device/computer.h"
#include "device/device_model.h"
#include "device/watchdog.h"

namespace pk::emu {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kOff = 0x03;  // jumper and power sensor only
// 0x1B is 0x03 + 0x08 + 0x10, so switching the computer changes two bits of the flags together.
constexpr uint8_t kOn = 0x1B;   // plus power supply and computer

DeviceTime At(int64_t ms)
{
    return DeviceTime{} + Milliseconds(ms);
}

using test::Ask;
using test::Frame;

// One moment of a scenario: optionally a buttons byte sent then, and what 0x75 must say.
struct Step {
    int64_t ms;
    // An empty value sends nothing, whereas 0x00 is a real request with no button bit set.
    std::optional<uint8_t> buttons;
    // What falls due exactly at `ms` has already happened: a press made at 0 and held for 200 ms
    // is over in the step at 200.
    uint8_t state;
    uint8_t flags;
};

struct Scenario {
    const char* name;
    bool computerOn;
    uint32_t powerOffDelayMs;
    std::vector<Step> steps;
};

// Each scenario runs twice: asking for the state at every step, and asking only at the end,
// so that what came due in between must be replayed in order without being watched.
void Play(const Scenario& scenario, bool watchEveryStep)
{
    DeviceSettings settings;
    settings.computerOn = scenario.computerOn;
    settings.powerOffDelayMs = scenario.powerOffDelayMs;
    DeviceModel model(settings);
    for (size_t i = 0; i < scenario.steps.size(); ++i) {
        const Step& step = scenario.steps[i];
        SCOPED_TRACE(testing::Message() << "at " << step.ms << " ms");
        if (step.buttons) {
            const Reply reply = Ask(model, {0x76, *step.buttons}, At(step.ms));
            // A fatal failure leaves only Play, so the calling test still goes on to its next
            // scenario.
            ASSERT_EQ(reply.error, 0x00);
            EXPECT_TRUE(reply.data.empty());
        }
        if (watchEveryStep || i + 1 == scenario.steps.size()) {
            EXPECT_EQ(Ask(model, {0x75}, At(step.ms)).data, Bytes({step.state, step.flags}));
        }
    }
}

// The rows share these times: RESET (0x01) and POWER (0x02) are held for 200 ms, a released RESET
// is reported as state 3 for another 1000 ms, and a long POWER (0x04) lasts 4000 ms. 0x08 starts
// the power-off countdown, shown as state 5, and 0x10 cancels it.
const std::vector<Scenario>& Scenarios()
{
    // The row where RESET outranks the countdown runs like this: 0x08 at 0 is due at 5000, and
    // RESET at 4500 shows state 2 until 4700. The countdown then hides the short-press report and
    // state 5 returns. At 5000 the computer goes off, which uncovers state 3 until 4700 + 1000 =
    // 5700.
    static const std::vector<Scenario> scenarios = {
        {"RESET: held, then reported as a short press",
         false,
         5000,
         {{0, 0x01, 2, kOff}, {199, {}, 2, kOff}, {200, {}, 3, kOff}, {1199, {}, 3, kOff}, {1200, {}, 1, kOff}}},
        {"RESET keeps a running computer on",
         true,
         5000,
         {{0, 0x01, 2, kOn}, {5000, {}, 1, kOn}}},
        {"RESET while held is ignored, after release it is a new press",
         false,
         5000,
         {{0, 0x01, 2, kOff}, {150, 0x01, 2, kOff}, {200, {}, 3, kOff}, {300, 0x01, 2, kOff}, {500, {}, 3, kOff},
          {1500, {}, 1, kOff}}},
        {"POWER switches on at release, and off again",
         false,
         5000,
         {{0, 0x02, 1, kOff}, {199, {}, 1, kOff}, {200, {}, 1, kOn}, {300, 0x02, 1, kOn}, {500, {}, 1, kOff}}},
        {"POWER pressed while held is one press",
         false,
         5000,
         {{0, 0x02, 1, kOff}, {100, 0x02, 1, kOff}, {200, {}, 1, kOn}, {300, {}, 1, kOn}}},
        {"long POWER forces a running computer off",
         true,
         5000,
         {{0, 0x04, 1, kOn}, {3999, {}, 1, kOn}, {4000, {}, 1, kOff}}},
        {"long POWER leaves a computer that is off, off",
         false,
         5000,
         {{0, 0x04, 1, kOff}, {4000, {}, 1, kOff}, {10000, {}, 1, kOff}}},
        {"delayed power-off: state 5, then off",
         true,
         5000,
         {{0, 0x08, 5, kOn}, {4999, {}, 5, kOn}, {5000, {}, 1, kOff}}},
        {"the delay is the one configured",
         true,
         750,
         {{100, 0x08, 5, kOn}, {849, {}, 5, kOn}, {850, {}, 1, kOff}}},
        {"a second power-off request does not restart the countdown",
         true,
         5000,
         {{0, 0x08, 5, kOn}, {3000, 0x08, 5, kOn}, {5000, {}, 1, kOff}}},
        {"cancel keeps the computer on",
         true,
         5000,
         {{0, 0x08, 5, kOn}, {2000, 0x10, 1, kOn}, {6000, {}, 1, kOn}}},
        {"cancel without a countdown does nothing",
         true,
         5000,
         {{0, 0x10, 1, kOn}, {10, 0x00, 1, kOn}}},
        {"RESET held outranks the countdown; the short-press report does not",
         true,
         5000,
         {{0, 0x08, 5, kOn}, {4500, 0x01, 2, kOn}, {4700, {}, 5, kOn}, {5000, {}, 3, kOff}, {5700, {}, 1, kOff}}},
        {"power-off at 100 ms comes before the POWER release at 200 ms, which switches back on",
         true,
         100,
         {{0, 0x0A, 5, kOn}, {100, {}, 1, kOff}, {10000, {}, 1, kOn}}},
        {"RESET and POWER in one byte",
         false,
         5000,
         {{0, 0x03, 2, kOff}, {200, {}, 3, kOn}}},
    };
    return scenarios;
}

TEST(Buttons, MoveStateAndFlagsOverTime)
{
    for (const Scenario& scenario : Scenarios()) {
        SCOPED_TRACE(scenario.name);
        Play(scenario, true);
    }
}

TEST(Buttons, TimedChangesHappenEvenWhenNobodyLooks)
{
    // Order matters most for the byte 0x0A, here first asked about at 10000. Power-off at 100 and
    // then the POWER release at 200 leave the computer on; taken the other way round, both would
    // leave it off.
    for (const Scenario& scenario : Scenarios()) {
        SCOPED_TRACE(scenario.name);
        Play(scenario, false);
    }
}

TEST(Buttons, RefuseBytesTheyCannotFullyObey)
{
    // The last two rows join bits that contradict each other: 0x06 is 0x02 + 0x04, and 0x18 is
    // 0x08 + 0x10.
    const std::vector<std::pair<const char*, Bytes>> table = {
        {"no data", {0x76}},
        {"unknown bit", {0x76, 0x20}},
        {"unknown bit beside a known one", {0x76, 0x81}},
        {"short and long POWER", {0x76, 0x06}},
        {"power-off and its cancel", {0x76, 0x18}},
    };
    for (const auto& [name, request] : table) {
        SCOPED_TRACE(name);
        DeviceSettings settings;
        settings.computerOn = true;
        DeviceModel model(settings);
        EXPECT_EQ(Ask(model, request, At(0)).error, 0x33);
        // By 10000 ms a long POWER press wrongly taken from 0x06 would have run its 4000 ms and
        // switched the computer off.
        EXPECT_EQ(Ask(model, {0x75}, At(10000)).data, Bytes({1, kOn}));
    }
}

TEST(Buttons, ResetCommandDisturbsNothing)
{
    DeviceModel model(9600, kDefaultDeviceName);
    // 0x09 presses RESET and starts the countdown together. The 0x15 request at 100 falls inside
    // the 200 ms hold, so state 2 must survive it, and state 5 at 250 shows that the countdown did
    // too.
    ASSERT_EQ(Ask(model, {0x76, 0x09}, At(0)).error, 0x00);
    const Reply reply = Ask(model, {0x15}, At(100));
    EXPECT_EQ(reply.error, 0x00);
    EXPECT_TRUE(reply.data.empty());
    EXPECT_EQ(Ask(model, {0x75}, At(100)).data, Bytes({2, kOff}));
    EXPECT_EQ(Ask(model, {0x75}, At(250)).data, Bytes({5, kOff}));
}

// ---- Watchdog ----------------------------------------------------------------------------------

TEST(Watchdog, RunsOutOnceAfterTheLastFeed)
{
    Watchdog watchdog(Milliseconds(1000));
    EXPECT_FALSE(watchdog.Running());
    EXPECT_EQ(watchdog.Expire(At(100000)), std::nullopt) << "never fed: not watching";

    watchdog.Feed(At(100000));
    EXPECT_EQ(watchdog.Expire(At(101000)), std::nullopt) << "a feed exactly on time is in time";
    watchdog.Feed(At(101000));
    // The feed at 101000 moves the limit to 102000. Expire returns that moment and not 105000,
    // when it was called, so what follows a lapse can be dated from the lapse itself.
    EXPECT_EQ(watchdog.Expire(At(105000)), std::optional<DeviceTime>(At(102000)));
    EXPECT_EQ(watchdog.Resets(), 1u);
    EXPECT_FALSE(watchdog.Running());
    EXPECT_EQ(watchdog.Expire(At(200000)), std::nullopt);
    EXPECT_EQ(watchdog.Resets(), 1u);

    // A period of 0 switches the watchdog off: a feed does not start it.
    Watchdog disabled(Milliseconds(0));
    disabled.Feed(At(0));
    EXPECT_FALSE(disabled.Running());
    EXPECT_EQ(disabled.Expire(At(100000)), std::nullopt);
}

TEST(Watchdog, ResetsTheComputerWithALongPressOfReset)
{
    DeviceSettings settings;
    settings.watchdogMs = 1000;
    settings.computerOn = true;
    DeviceModel model(settings);

    model.Tick(At(60000));
    EXPECT_EQ(model.Status().watchdogResets, 0u) << "starts only with the first 0x75";

    ASSERT_EQ(Ask(model, {0x75}, At(60000)).data, Bytes({1, kOn}));
    ASSERT_EQ(Ask(model, {0x79}, At(60900)).error, 0x00);  // other requests do not feed it
    model.Tick(At(61000));
    EXPECT_EQ(model.Status().watchdogResets, 0u);
    model.Tick(At(61001));
    EXPECT_EQ(model.Status().watchdogResets, 1u);
    EXPECT_EQ(model.Status().state, 2);

    // It ran out at 61000: RESET held for 2000 ms, then reported as a long press for 1000 ms.
    model.Tick(At(62999));
    EXPECT_EQ(model.Status().state, 2);
    model.Tick(At(63000));
    EXPECT_EQ(model.Status().state, 4);
    EXPECT_EQ(model.Status().flags, kOn);
    EXPECT_FALSE(model.Status().watchdogRunning);
    model.Tick(At(64000));
    EXPECT_EQ(model.Status().state, 1);
    model.Tick(At(100000));
    EXPECT_EQ(model.Status().watchdogResets, 1u) << "one reset per lapse";
}

TEST(Watchdog, FedInTimeNeverFires)
{
    DeviceSettings settings;
    settings.watchdogMs = 1000;
    DeviceModel model(settings);
    // The gap between requests equals the watchdog period, the longest that still counts as in
    // time.
    for (int64_t ms = 0; ms <= 10000; ms += 1000)
        EXPECT_EQ(Ask(model, {0x75}, At(ms)).data, Bytes({1, kOff})) << ms;
    EXPECT_EQ(model.Status().watchdogResets, 0u);
}

// Fed at 0, the watchdog runs out at 1000 and RESET is held until 3000, hence state 2 at 2500 and
// 4 at 3000. Both requests feed it again, so the next limit is 4000. A request must replay the
// past before it feeds, or its own feed would hide the lapse.
TEST(Watchdog, LapseSeenLateIsReportedAsItWouldHaveBeen)
{
    DeviceSettings settings;
    settings.watchdogMs = 1000;
    DeviceModel model(settings);
    Ask(model, {0x75}, At(0));
    EXPECT_EQ(Ask(model, {0x75}, At(2500)).data, Bytes({2, kOff}));
    EXPECT_EQ(Ask(model, {0x75}, At(3000)).data, Bytes({4, kOff}));
    EXPECT_EQ(model.Status().watchdogResets, 1u);
    EXPECT_TRUE(model.Status().watchdogRunning) << "the 0x75 at 2500 started it again";
    EXPECT_EQ(Ask(model, {0x75}, At(10000)).data, Bytes({1, kOff}));
    EXPECT_EQ(model.Status().watchdogResets, 2u) << "lapsed again at 4000, seen at 10000";
}

TEST(Watchdog, PausedWhileTheLoaderRuns)
{
    DeviceSettings settings;
    settings.watchdogMs = 1000;
    DeviceModel model(settings);
    Ask(model, {0x75}, At(0));
    // 0x10 enters the programming mode 500 ms before the limit. The 0x75 at 600 must not start the
    // watchdog there, and 0x12 must not revive the old limit.
    Ask(model, {0x10}, At(500));
    Ask(model, {0x75}, At(600));
    model.Tick(At(30000));
    EXPECT_EQ(model.Status().watchdogResets, 0u);
    Ask(model, {0x12}, At(30000));
    model.Tick(At(60000));
    EXPECT_EQ(model.Status().watchdogResets, 0u) << "back in the main mode it waits for a 0x75";
    Ask(model, {0x75}, At(60000));
    model.Tick(At(61001));
    EXPECT_EQ(model.Status().watchdogResets, 1u);
}

TEST(DeviceTime, EarlierTimesChangeNothing)
{
    DeviceModel model(9600, kDefaultDeviceName);
    Ask(model, {0x76, 0x01}, At(1000));
    // The request is served as if at 1000, the latest time known, when RESET has just been
    // pressed.
    EXPECT_EQ(Ask(model, {0x75}, At(0)).data, Bytes({2, kOff}));
    EXPECT_EQ(model.Now(), At(1000));
    EXPECT_EQ(Ask(model, {0x75}, At(1200)).data, Bytes({3, kOff}));
    // Without a time the request is served at the latest time given.
    EXPECT_EQ(model.Answer(Frame(1, {0x75})), Frame(1, {0x75, 0x00, 3, kOff}));
}

}  // namespace
}  // namespace pk::emu
