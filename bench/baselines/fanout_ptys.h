// The outputs of the comparison baselines: one pty per link, written in full.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>
#include <vector>

namespace baseline {

// A pty whose slave stays open here, so a reader that leaves does not hang up the master.
struct Output {
    int master = -1;
    int slave = -1;
};

// Raw mode: every byte passes unchanged.
bool MakeRaw(int fd);

// Makes a raw pty and points `link` at its slave.
bool OpenOutput(const std::string& link, Output& output);

// Blocks until every byte is written; false when the pty failed.
bool WriteAll(int fd, const char* bytes, size_t count);

// Opens INPUT (raw; non-blocking when asked) and one output per LINK from argv[1], argv[2...];
// prints "ready" once every link exists. Returns the input, or -1 after saying why.
int OpenBaseline(int argc, char** argv, bool nonBlockingInput, std::vector<Output>& outputs);

// Removes the links again.
void RemoveLinks(int argc, char** argv);

// Set by SIGTERM and SIGINT, which OpenBaseline catches.
extern volatile sig_atomic_t stopRequested;

} // namespace baseline
