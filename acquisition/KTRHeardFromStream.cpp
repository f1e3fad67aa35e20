#include "acquisition/KTRHeardFromStream.h"

KTRHeardFromStream::KTRHeardFromStream(kj::Own<kj::AsyncIoStream> inner) : inner_(kj::mv(inner)) {}

kj::Promise<size_t> KTRHeardFromStream::tryRead(void* buffer, size_t minBytes, size_t maxBytes) {
    if (heard_) {
        return inner_->tryRead(buffer, minBytes, maxBytes);
    }
    return inner_->tryRead(buffer, minBytes, maxBytes).then([this](size_t count) {
        if (count > 0 && !heard_) {
            heard_ = true;
            heardFrom_.happen();
        }
        return count;
    });
}

kj::Promise<void> KTRHeardFromStream::write(const void* buffer, size_t size) {
    return inner_->write(buffer, size);
}

kj::Promise<void>
KTRHeardFromStream::write(kj::ArrayPtr<const kj::ArrayPtr<const kj::byte>> pieces) {
    return inner_->write(pieces);
}

kj::Promise<void> KTRHeardFromStream::whenWriteDisconnected() {
    return inner_->whenWriteDisconnected();
}

void KTRHeardFromStream::shutdownWrite() {
    inner_->shutdownWrite();
}

void KTRHeardFromStream::abortRead() {
    inner_->abortRead();
}

void KTRHeardFromStream::getsockopt(int level, int option, void* value, kj::uint* length) {
    inner_->getsockopt(level, option, value, length);
}

void KTRHeardFromStream::setsockopt(int level, int option, const void* value, kj::uint length) {
    inner_->setsockopt(level, option, value, length);
}

void KTRHeardFromStream::getsockname(struct sockaddr* address, kj::uint* length) {
    inner_->getsockname(address, length);
}

void KTRHeardFromStream::getpeername(struct sockaddr* address, kj::uint* length) {
    inner_->getpeername(address, length);
}

kj::Maybe<int> KTRHeardFromStream::getFd() const {
    return inner_->getFd();
}
