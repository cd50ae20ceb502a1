// A mosquitto broker of the test's own: a free loopback port, a configuration in a temporary
// folder, stopped with the object. It can be stopped and started again on the same port,
// or paused (SIGSTOP) as a broker that has stopped reading. Tests without mosquitto skip.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "temp_folder.h"

namespace testing_support {

class MqttBroker {
public:
    // `settings`: more lines for the listener (authentication, TLS).
    explicit MqttBroker(const std::string& settings = "allow_anonymous true\n");
    ~MqttBroker();
    MqttBroker(const MqttBroker&) = delete;
    MqttBroker& operator=(const MqttBroker&) = delete;

    // Empty when the broker runs; else why it does not (mosquitto missing, no free port).
    const std::string& Problem() const { return problem_; }
    uint16_t Port() const { return port_; }
    const std::string& Folder() const { return folder_.Path(); }

    // Ends the broker; its clients see the connection end.
    void Stop();
    // On the same port again; false when it does not come up.
    bool Start();
    void Pause();
    void Resume();

private:
    bool Launch();

    TempFolder folder_{"forkline-broker"};
    std::string settings_;
    std::string program_;
    std::string problem_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
};

} // namespace testing_support
