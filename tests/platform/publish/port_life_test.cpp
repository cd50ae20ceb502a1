// When ports are made, attached, detached and hung up, from the device manager's events:
// each case is a run of events as the relay, a port check or the program's end makes
// them, and the actions they lead to.
#include <gtest/gtest.h>

#include "publish/port_life.h"

namespace {

using platform::publish::PortAction;
using platform::publish::PortLife;
using Kind = PortAction::Kind;

// Each case is a list of steps, and each step holds one event, its port and the exact actions
// PortLife must answer with. Start, Stop and Join build the steps of whole runs, and single checks
// are written out by hand. The test plays a case's steps in order against one PortLife, so what a
// step expects depends on the steps before it.
enum class Event { Activated, Opened, Deactivating, ProgramEnding };

struct Step {
    Event event;
    // Null for ProgramEnding, which concerns all ports and is called without one.
    const char16_t* port;
    std::vector<PortAction> expected;
};

struct LifeCase {
    const char* name;
    std::vector<Step> steps;
};

PortAction Publish(const char16_t* port) {
    return {Kind::Publish, port};
}
PortAction Attach(const char16_t* port) {
    return {Kind::Attach, port};
}
PortAction Detach(const char16_t* port) {
    return {Kind::Detach, port};
}
PortAction HangUp(const char16_t* port) {
    return {Kind::HangUp, port};
}

// A run as the relay makes it: every output activated, then every output opened.
std::vector<Step> Start(std::vector<const char16_t*> ports, std::vector<PortAction> madeFirst,
                        std::vector<PortAction> hungUpAtFirstOpen) {
    std::vector<Step> steps;
    for (const char16_t* port : ports) {
        std::vector<PortAction> made;
        // madeFirst lists what the whole run publishes; each activation expects only its own
        // port's part. A port that is kept from an earlier run is not in the list, so its
        // activation expects no action.
        for (const PortAction& action : madeFirst) {
            if (action.port == port) {
                made.push_back(action);
            }
        }
        steps.push_back({Event::Activated, port, made});
    }
    for (size_t i = 0; i < ports.size(); ++i) {
        // Opening a port attaches it first. Only the run's first open also hangs up ports, since
        // by then every port of the run has been activated and the ones left over are known.
        std::vector<PortAction> expected{Attach(ports[i])};
        if (i == 0) {
            expected.insert(expected.end(), hungUpAtFirstOpen.begin(), hungUpAtFirstOpen.end());
        }
        steps.push_back({Event::Opened, ports[i], expected});
    }
    return steps;
}

// A stop expects a Detach alone for each port: ports that were opened in a run stay published for
// the next one.
std::vector<Step> Stop(std::vector<const char16_t*> ports) {
    std::vector<Step> steps;
    for (const char16_t* port : ports) {
        steps.push_back({Event::Deactivating, port, {Detach(port)}});
    }
    return steps;
}

std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const std::vector<Step>& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

class PortLifeTest : public testing::TestWithParam<LifeCase> {};

TEST_P(PortLifeTest, EventsLeadToTheirActions) {
    // One object for the whole case, so that ports kept by one run are still known to the next.
    PortLife life;
    int index = 0;
    for (const Step& step : GetParam().steps) {
        std::vector<PortAction> actions;
        switch (step.event) {
        case Event::Activated:
            actions = life.Activated(step.port);
            break;
        case Event::Opened:
            actions = life.Opened(step.port);
            break;
        case Event::Deactivating:
            actions = life.Deactivating(step.port);
            break;
        case Event::ProgramEnding:
            actions = life.ProgramEnding();
            break;
        }
        // Compares the whole list, so a missing, extra or reordered action fails. The index counts
        // from 0 over the joined steps.
        EXPECT_EQ(actions, step.expected) << "step " << index;
        ++index;
    }
}

// For example, after a run with COM3 and COM4 has stopped, a run with COM4 and COM5 publishes only
// COM5. Opening COM4 then gives Attach COM4 followed by HangUp COM3, and opening COM5 gives just
// its Attach. A port that was activated but never opened, such as COM6 in the checks, is hung up
// right at its Deactivating, after the Detach.
const LifeCase Cases[] = {
    {"PortsOfARunArePublishedAndAttachedAtTheirFirstOpen",
     Start({u"COM3:", u"COM4:"}, {Publish(u"COM3:"), Publish(u"COM4:")}, {})},
    {"StopKeepsThePortsAndTheNextStartReusesThem",
     Join({Start({u"COM3:", u"COM4:"}, {Publish(u"COM3:"), Publish(u"COM4:")}, {}),
           Stop({u"COM3:", u"COM4:"}), Start({u"COM3:", u"COM4:"}, {}, {})})},
    {"AStartThatNoLongerUsesAPortHangsItUpAtItsFirstOpen",
     Join({Start({u"COM3:", u"COM4:"}, {Publish(u"COM3:"), Publish(u"COM4:")}, {}),
           Stop({u"COM3:", u"COM4:"}),
           Start({u"COM4:", u"COM5:"}, {Publish(u"COM5:")}, {HangUp(u"COM3:")})})},
    {"ACheckOfANewPortLeavesNothing",
     {{Event::Activated, u"COM6:", {Publish(u"COM6:")}},
      {Event::Deactivating, u"COM6:", {Detach(u"COM6:"), HangUp(u"COM6:")}}}},
    {"ACheckBetweenRunsHangsUpNoKeptPort",
     Join({Start({u"COM3:"}, {Publish(u"COM3:")}, {}),
           Stop({u"COM3:"}),
           {{Event::Activated, u"COM6:", {Publish(u"COM6:")}},
            {Event::Deactivating, u"COM6:", {Detach(u"COM6:"), HangUp(u"COM6:")}},
            {Event::Activated, u"COM3:", {}},
            {Event::Deactivating, u"COM3:", {Detach(u"COM3:")}}},
           Start({u"COM3:"}, {}, {})})},
    {"ACheckDuringARunTouchesNothingOfTheRun",
     Join({Start({u"COM3:"}, {Publish(u"COM3:")}, {}),
           {{Event::Activated, u"COM6:", {Publish(u"COM6:")}},
            {Event::Deactivating, u"COM6:", {Detach(u"COM6:"), HangUp(u"COM6:")}}},
           Stop({u"COM3:"})})},
    {"ARunWhoseOpenFailedKeepsWhatItOpened",
     {{Event::Activated, u"COM3:", {Publish(u"COM3:")}},
      {Event::Activated, u"COM4:", {Publish(u"COM4:")}},
      {Event::Opened, u"COM3:", {Attach(u"COM3:")}},
      {Event::Deactivating, u"COM3:", {Detach(u"COM3:")}},
      {Event::Deactivating, u"COM4:", {Detach(u"COM4:"), HangUp(u"COM4:")}}}},
    {"ASecondOpenOfAPortAttachesItOnce",
     {{Event::Activated, u"COM3:", {Publish(u"COM3:")}},
      {Event::Opened, u"COM3:", {Attach(u"COM3:")}},
      {Event::Opened, u"COM3:", {}}}},
    {"OpensOfInactiveOrUnknownPortsDoNothing",
     Join({Start({u"COM3:"}, {Publish(u"COM3:")}, {}),
           Stop({u"COM3:"}),
           {{Event::Opened, u"COM3:", {}}, {Event::Opened, u"COM9:", {}}}})},
    {"TheProgramsEndHangsUpEveryPortAndMakesNoneAfter",
     Join({Start({u"COM3:", u"COM4:"}, {Publish(u"COM3:"), Publish(u"COM4:")}, {}),
           Stop({u"COM4:"}),
           {{Event::ProgramEnding, nullptr, {Detach(u"COM3:"), HangUp(u"COM3:"), HangUp(u"COM4:")}},
            {Event::Deactivating, u"COM3:", {}},
            {Event::Activated, u"COM3:", {}}}})},
};

// The case's name becomes part of the test's name, so it has to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Runs, PortLifeTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<LifeCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
