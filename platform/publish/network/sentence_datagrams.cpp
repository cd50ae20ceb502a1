/*
 * Gathers bytes in held_ up to the datagram size and sends them up to their last LF, so a trailing
 * partial sentence stays for the next Add or Flush.
 */
#include "publish/network/sentence_datagrams.h"

#include <algorithm>

namespace platform::publish {

SentenceDatagrams::SentenceDatagrams() {
    held_.reserve(SafeDatagramBytes);
}

void SentenceDatagrams::Add(std::span<const uint8_t> bytes, const Send& send) {
    while (!bytes.empty()) {
        // Never zero: a full buffer is always cut by at least one byte before the loop comes
        // round.
        size_t taken = std::min(bytes.size(), SafeDatagramBytes - held_.size());
        held_.insert(held_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(taken));
        bytes = bytes.subspan(taken);
        if (held_.size() == SafeDatagramBytes) {
            Cut(true, send);
        }
    }
    Cut(false, send);
}

void SentenceDatagrams::Flush(const Send& send) {
    if (!held_.empty()) {
        send(held_);
        held_.clear();
    }
}

void SentenceDatagrams::Cut(bool full, const Send& send) {
    auto lastEnd = std::find(held_.rbegin(), held_.rend(), '\n');
    // The reverse distance counts the LF itself: for "AB", LF, "C" it gives 3, which leaves C
    // held.
    size_t length = lastEnd == held_.rend() ? (full ? held_.size() : 0)
                                            : static_cast<size_t>(held_.rend() - lastEnd);
    if (length == 0) {
        return;
    }
    send(std::span<const uint8_t>(held_.data(), length));
    held_.erase(held_.begin(), held_.begin() + static_cast<ptrdiff_t>(length));
}

} // namespace platform::publish
