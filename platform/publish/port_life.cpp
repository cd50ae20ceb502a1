/*
 * Keeps a table of known ports and answers each device event with the actions the caller is to
 * carry out, in order; nothing is carried out here. Activated() collects the ports of a starting
 * run, the first Opened() among them ends that phase and drops ports left inactive by earlier
 * runs, and Deactivating() keeps a port in the table unless that activation made it and it was
 * never opened.
 */
#include "publish/port_life.h"

namespace platform::publish {

using Kind = PortAction::Kind;

std::vector<PortAction> PortLife::Activated(const std::u16string& port) {
    std::vector<PortAction> actions;
    if (ended_) {
        return actions;
    }
    auto [entry, made] = ports_.try_emplace(port);
    Port& state = entry->second;
    if (state.active) {
        return actions;
    }
    if (made) {
        actions.push_back({Kind::Publish, port});
    }
    // With no port active, this activation begins a new set, so the previous run's ports are
    // forgotten first.
    if (active_ == 0) {
        runStarting_ = true;
        runPorts_.clear();
    }
    if (runStarting_) {
        runPorts_.insert(port);
    }
    // A port kept from before gets made as false, so deactivating it unopened does not hang it up.
    state = Port{true, made, false};
    ++active_;
    return actions;
}

std::vector<PortAction> PortLife::Opened(const std::u16string& port) {
    std::vector<PortAction> actions;
    auto found = ports_.find(port);
    if (found == ports_.end() || !found->second.active) {
        return actions;
    }
    Port& state = found->second;
    if (!state.openedInThisActivation) {
        state.openedInThisActivation = true;
        actions.push_back({Kind::Attach, port});
    }
    // Say COM1 is left from an earlier run and COM2 was just activated: COM1 is hung up when COM2
    // is opened, not before, so a mere check of COM2 leaves it alone.
    if (runStarting_ && runPorts_.contains(port)) {
        runStarting_ = false;
        HangUpPortsOfEarlierRuns(actions);
    }
    return actions;
}

void PortLife::HangUpPortsOfEarlierRuns(std::vector<PortAction>& actions) {
    for (auto entry = ports_.begin(); entry != ports_.end();) {
        if (!entry->second.active && !runPorts_.contains(entry->first)) {
            actions.push_back({Kind::HangUp, entry->first});
            entry = ports_.erase(entry);
        } else {
            ++entry;
        }
    }
}

std::vector<PortAction> PortLife::Deactivating(const std::u16string& port) {
    std::vector<PortAction> actions;
    auto found = ports_.find(port);
    if (found == ports_.end() || !found->second.active) {
        return actions;
    }
    Port& state = found->second;
    actions.push_back({Kind::Detach, port});
    state.active = false;
    if (--active_ == 0) {
        runStarting_ = false;
    }
    // Made for a check, never used: gone again.
    if (state.madeByThisActivation && !state.openedInThisActivation) {
        actions.push_back({Kind::HangUp, port});
        ports_.erase(found);
    }
    return actions;
}

std::vector<PortAction> PortLife::ProgramEnding() {
    std::vector<PortAction> actions;
    for (const auto& [port, state] : ports_) {
        if (state.active) {
            actions.push_back({Kind::Detach, port});
        }
        actions.push_back({Kind::HangUp, port});
    }
    ports_.clear();
    active_ = 0;
    runStarting_ = false;
    // Makes later activations return no actions; the other events find the table empty.
    ended_ = true;
    return actions;
}

} // namespace platform::publish
