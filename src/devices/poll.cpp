#include "devices/poll.hpp"

#include <stdexcept>

namespace tensimo {

// Supply protocols are not connected yet: a poll reports that no answer came.
Reading poll(Bus&, const SourceSettings&, const OutputCallback&, const ReadingCallback&) {
    Reading r;
    r.status = "Brak odpowiedzi zasilacza";
    return r;
}

NetworkAddress read_network_address(Bus&, const SourceSettings&) {
    throw std::runtime_error("Brak odpowiedzi zasilacza");
}

}  // namespace tensimo
