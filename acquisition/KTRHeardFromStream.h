#pragma once

#include <kj/async-io.h>

#include "messaging/OneTimeEvent.h"

// A stream that notes when its peer is first heard from: whenHeardFrom()
// resolves with the first bytes read. Everything else passes straight through.
class KTRHeardFromStream final : public kj::AsyncIoStream {
  public:
    explicit KTRHeardFromStream(kj::Own<kj::AsyncIoStream> inner);

    kj::Promise<void> whenHeardFrom() { return heardFrom_.whenHappened(); }

    kj::Promise<size_t> tryRead(void* buffer, size_t minBytes, size_t maxBytes) override;
    kj::Promise<void> write(const void* buffer, size_t size) override;
    kj::Promise<void> write(kj::ArrayPtr<const kj::ArrayPtr<const kj::byte>> pieces) override;
    kj::Promise<void> whenWriteDisconnected() override;
    void shutdownWrite() override;
    void abortRead() override;
    void getsockopt(int level, int option, void* value, kj::uint* length) override;
    void setsockopt(int level, int option, const void* value, kj::uint length) override;
    void getsockname(struct sockaddr* address, kj::uint* length) override;
    void getpeername(struct sockaddr* address, kj::uint* length) override;
    kj::Maybe<int> getFd() const override;

  private:
    kj::Own<kj::AsyncIoStream> inner_;
    ondara::acquisition::OneTimeEvent heardFrom_;
    bool heard_ = false;
};
