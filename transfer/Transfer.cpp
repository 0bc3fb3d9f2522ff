#include "transfer/Transfer.h"

#include <stdexcept>

namespace vantorell {

DataSink AppendWithin(std::string& body, std::size_t maxBytes) {
    return [&body, maxBytes](const char* data, std::size_t size) {
        if (size > maxBytes - body.size())
            throw std::length_error("Odpowiedź serwera przekracza " + std::to_string(maxBytes) +
                                    " bajtów");
        body.append(data, size);
    };
}

}  // namespace vantorell
