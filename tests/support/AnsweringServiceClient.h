#pragma once

#include "acquisition/AcquisitionProtocols.capnp.h"

namespace ondara::test {

// What a capture thread answers the center it registered with: alive, and
// every power event taken.
class AnsweringServiceClient final : public ondara::wire::KTRServiceClientProtocol::Server {
  protected:
    kj::Promise<void> isAlive(IsAliveContext context) override {
        context.getResults().setAlive(true);
        return kj::READY_NOW;
    }
    kj::Promise<void> registerServer(RegisterServerContext) override { return kj::READY_NOW; }
    kj::Promise<void> acceptPowerChangeEvent(AcceptPowerChangeEventContext) override {
        return kj::READY_NOW;
    }
};

} // namespace ondara::test
