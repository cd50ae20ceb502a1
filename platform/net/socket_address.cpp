#include "net/socket_address.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cstring>
#include <system_error>

namespace platform::net {

void SocketFailure::Set(int value) {
    error = value;
    why = ErrorText(value);
}

bool SocketAddress::IsMulticast() const {
    if (family == AF_INET) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(&storage);
        return IN_MULTICAST(ntohl(address->sin_addr.s_addr));
    }
    if (family == AF_INET6) {
        const auto* address = reinterpret_cast<const sockaddr_in6*>(&storage);
        return IN6_IS_ADDR_MULTICAST(&address->sin6_addr);
    }
    return false;
}

std::vector<SocketAddress> ResolveEndpoint(const Endpoint& endpoint, int type, AddressUse use,
                                           SocketFailure& failure) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = type;
    hints.ai_flags = AI_NUMERICSERV | (use == AddressUse::Listen ? AI_PASSIVE : 0);
    addrinfo* found = nullptr;
    std::string port = std::to_string(endpoint.port);
    int status = getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found);
    if (status != 0) {
        failure.error = 0;
        failure.why = status == EAI_SYSTEM ? ErrorText(errno) : gai_strerror(status);
        return {};
    }
    std::vector<SocketAddress> addresses;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addrlen > sizeof(sockaddr_storage)) {
            continue;
        }
        SocketAddress address;
        memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        address.family = entry->ai_family;
        addresses.push_back(address);
    }
    freeaddrinfo(found);
    if (addresses.empty()) {
        failure.error = 0;
        failure.why = "no address of a usable kind";
    }
    return addresses;
}

std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

} // namespace platform::net
