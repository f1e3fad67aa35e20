#pragma once

#include <string>

namespace ondara::acquisition {

// The name and address by which other computers know this one, as a host
// specifier gives them: the host name, and its first IPv4 address (one not
// on the loopback interface when there is such), else its first address of
// any kind. The texts "-unknown computer-" and "-unknown address-" stand in
// for what cannot be found.
struct CurrentHost {
    std::string name;
    std::string address;
};

CurrentHost currentHost();

} // namespace ondara::acquisition
