#pragma once

#include <kj/async.h>

#include <cstdint>

#include "acquisition/AcquisitionProtocols.capnp.h"

// What a client asks of an acquisition center before it relies on it: a
// version code above 1169, and a verification cookie that renders its test
// argument exactly as this build does (the same schema on both sides).
class KTRAcquisitionCenterCheck {
  public:
    static constexpr uint16_t kHighestRefusedVersionCode = 1169;

    // Resolves to whether the center passes; a failed call fails the promise
    // (the caller races it against its connection's timeout).
    static kj::Promise<bool> isCompatible(ondara::wire::KTRDataAcquisitionProtocol::Client center);
};
