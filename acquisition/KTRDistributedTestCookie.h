#pragma once

#include <optional>
#include <string>

#include "acquisition/AcquisitionProtocols.capnp.h"

// Handed out by the acquisition center for each verificationCookie request;
// it crosses by reference, so its type code is rendered at the center's side.
// A client compares it with the type code of its own build: equal texts mean
// that both describe the test argument, and so the wire, the same way.
class KTRDistributedTestCookie final : public ondara::wire::KTRDistributedTestCookie::Server {
  public:
    // The type of testMethod's single argument as this build's schema renders
    // it; none when the method has no single argument.
    static std::optional<std::string> argumentTypeCode();

  protected:
    kj::Promise<void> testMethod(TestMethodContext context) override;
    kj::Promise<void> typeCodeForTestArgument(TypeCodeForTestArgumentContext context) override;
};
