// A growable list of port numbers in insertion order. Each list mirrors one control of the
// main dialog: position i of the list is position i of the control.
#pragma once

#include <stddef.h>

#include <vector>

#include <windows.h>

class PortList {
public:
    void Append(BYTE port) { entries_.push_back(port); }
    // Callers pass only positions that the mirrored control reported.
    BYTE At(size_t position) const { return entries_[position]; }
    void RemoveAt(size_t position) { entries_.erase(entries_.begin() + position); }
    size_t Count() const { return entries_.size(); }
    bool IsEmpty() const { return entries_.empty(); }
    bool Contains(BYTE port) const {
        for (BYTE entry : entries_) {
            if (entry == port) {
                return true;
            }
        }
        return false;
    }

private:
    std::vector<BYTE> entries_;
};
