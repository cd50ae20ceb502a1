// When a published port is made, attached, detached and hung up, from the device
// manager's events alone: the platform knows nothing of a program's runs. A run activates
// all its ports while none is active, then opens them: the activations that begin while no
// port is active are one run's, and they are over when that run first opens one of them.
// Then the ports kept from earlier runs that this run did not activate are hung up. A port
// that is activated and deactivated without being opened (a program checking that it can
// create it) leaves nothing behind and hangs nothing up.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace platform::publish {

struct PortAction {
    enum class Kind {
        Publish, // make the port's pty and link
        Attach,  // its device may be opened for programs now
        Detach,  // its device is going away: let go of it first
        HangUp,  // end the line and remove the link
    };
    Kind kind;
    std::u16string port;

    bool operator==(const PortAction&) const = default;
};

class PortLife {
public:
    std::vector<PortAction> Activated(const std::u16string& port);
    // An open of the port's device by anyone but the bridge.
    std::vector<PortAction> Opened(const std::u16string& port);
    std::vector<PortAction> Deactivating(const std::u16string& port);
    // Every port is hung up, and none is made after.
    std::vector<PortAction> ProgramEnding();

private:
    struct Port {
        bool active = false;
        bool madeByThisActivation = false;
        bool openedInThisActivation = false;
    };
    void HangUpPortsOfEarlierRuns(std::vector<PortAction>& actions);

    std::map<std::u16string, Port> ports_;
    int active_ = 0;
    // The ports of the run whose activations are still coming in.
    bool runStarting_ = false;
    std::set<std::u16string> runPorts_;
    bool ended_ = false;
};

} // namespace platform::publish
