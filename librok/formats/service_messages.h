// The service library's messages: caught while a call runs, raised by the format that made the call.
#pragma once

#include <string>

#include "librok/frame/errors.h"
#include "tessel/tessel_mpeg.h"

namespace rok {

// The last message of the current call; empty when the service library gave none.
inline std::string gServiceMessage;

inline void CaptureServiceMessage(const char* message) {
    gServiceMessage = message ? message : "";
    if (TraceOn() && !gServiceMessage.empty()) TraceLine("  service: " + gServiceMessage);
}

// Collects the service library's messages while it lives.
struct ServiceMessages {
    tessel_error_fn previous;
    ServiceMessages() {
        gServiceMessage.clear();
        previous = MOSLErrorFuncSet(CaptureServiceMessage);
    }
    ~ServiceMessages() { MOSLErrorFuncSet(previous); }
    ServiceMessages(const ServiceMessages&) = delete;
    ServiceMessages& operator=(const ServiceMessages&) = delete;
};

}  // namespace rok
