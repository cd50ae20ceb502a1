// A pty pair for port tests: the slave path plays the host serial device, the master is
// the far end of its cable. Closing the master is pulling the plug.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    int Master() const { return master_; }

    void Send(const std::string& bytes);
    // Everything the master has received within `within`, stopping once `count` arrived.
    std::string Receive(size_t count, std::chrono::milliseconds within);
    void Unplug();

private:
    int master_ = -1;
    std::string slavePath_;
};

} // namespace testing_support
