#include "messaging/BoundedPeerStream.h"

#include <capnp/rpc.capnp.h>
#include <sys/socket.h>

#include "sensors/SystemLog.h"

namespace {

// Cap'n Proto's own limit on the segments of one message.
constexpr uint32_t kMostSegments = 512;

uint32_t littleEndian32(const kj::byte* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

long long wholeSeconds(kj::Duration duration) {
    return static_cast<long long>(duration / kj::SECONDS);
}

} // namespace

void shutDownBothWays(kj::AsyncIoStream& stream) {
    KJ_IF_MAYBE (fd, stream.getFd()) {
        ::shutdown(*fd, SHUT_RDWR);
    } else {
        stream.shutdownWrite();
        stream.abortRead();
    }
}

BoundedPeerStream::BoundedPeerStream(kj::AsyncIoStream& stream, const PeerLimits& limits,
                                     kj::Timer& timer, std::shared_ptr<QuestionBudget> budget,
                                     std::string owner, std::string peer)
    : stream_(stream), inner_(stream), limits_(limits), timer_(timer), budget_(std::move(budget)),
      owner_(std::move(owner)), peer_(std::move(peer)), waitingBytes_([] { return size_t(0); }),
      lastHeard_(timer.now()) {
    silenceWatch_ = watchSilence().eagerlyEvaluate(nullptr);
}

BoundedPeerStream::~BoundedPeerStream() noexcept(false) = default;

// ---- Reading -----------------------------------------------------------------------------

kj::Promise<kj::Maybe<capnp::MessageReaderAndFds>>
BoundedPeerStream::tryReadMessage(kj::ArrayPtr<kj::AutoCloseFd>, capnp::ReaderOptions options,
                                  kj::ArrayPtr<capnp::word>) {
    return whenAnswersWereTaken()
        .then([this] { return whenBudgetAllows(); })
        .then([this] { return stream_.tryRead(header_, sizeof header_, sizeof header_); })
        .then([this, options](size_t count) -> kj::Promise<kj::Maybe<capnp::MessageReaderAndFds>> {
            if (closed_) {
                return closedException();
            }
            if (count == 0) {
                return kj::Maybe<capnp::MessageReaderAndFds>(nullptr); // gone between messages
            }
            if (count < sizeof header_) {
                return KJ_EXCEPTION(DISCONNECTED, "the peer left in the middle of a message");
            }
            return readRestOf(littleEndian32(header_) + 1, littleEndian32(header_ + 4), options);
        });
}

kj::Promise<kj::Maybe<capnp::MessageReaderAndFds>>
BoundedPeerStream::readRestOf(uint32_t segments, uint32_t firstSize, capnp::ReaderOptions options) {
    if (segments == 0 || segments > kMostSegments) {
        close("a message of " + std::to_string(segments) + " segments");
        return closedException();
    }
    // The table holds a size per segment after the count, padded to whole words.
    auto sizes = kj::heapArray<uint32_t>(segments);
    sizes[0] = firstSize;
    const size_t moreTableBytes = (segments / 2) * 8;
    if (moreTableBytes == 0) {
        return readSegments(kj::mv(sizes), options);
    }
    auto table = kj::heapArray<kj::byte>(moreTableBytes);
    auto reading = stream_.read(table.begin(), table.size());
    return reading.then([this, table = kj::mv(table), sizes = kj::mv(sizes), options]() mutable {
        for (size_t index = 1; index < sizes.size(); ++index) {
            sizes[index] = littleEndian32(table.begin() + 4 * (index - 1));
        }
        return readSegments(kj::mv(sizes), options);
    });
}

kj::Promise<kj::Maybe<capnp::MessageReaderAndFds>>
BoundedPeerStream::readSegments(kj::Array<uint32_t> sizes, capnp::ReaderOptions options) {
    uint64_t words = 0;
    for (const uint32_t size : sizes) {
        words += size;
    }
    const uint64_t bytes = words * sizeof(capnp::word);
    if (bytes > limits_.largestMessageBytes) {
        close("a message of " + std::to_string(bytes) + " bytes (at most " +
              std::to_string(limits_.largestMessageBytes) + ")");
        return closedException();
    }
    auto space = kj::heapArray<capnp::word>(size_t(words));
    auto reading = stream_.read(space.begin(), size_t(bytes));
    return reading.then([this, sizes = kj::mv(sizes), space = kj::mv(space),
                         options]() mutable -> kj::Maybe<capnp::MessageReaderAndFds> {
        auto segments = kj::heapArray<kj::ArrayPtr<const capnp::word>>(sizes.size());
        size_t offset = 0;
        for (size_t index = 0; index < sizes.size(); ++index) {
            segments[index] = space.slice(offset, offset + sizes[index]);
            offset += sizes[index];
        }
        auto message = kj::heap<capnp::SegmentArrayMessageReader>(segments.asPtr(), options);
        if (!admit(*message)) {
            kj::throwFatalException(closedException());
        }
        return capnp::MessageReaderAndFds{message.attach(kj::mv(segments), kj::mv(space)), nullptr};
    });
}

bool BoundedPeerStream::admit(capnp::MessageReader& message) {
    auto checking = kj::runCatchingExceptions([&] {
        const auto root = message.getRoot<capnp::rpc::Message>();
        auto capabilities = [this](uint32_t count) {
            if (count > limits_.mostCapabilitiesPerMessage) {
                close(std::to_string(count) + " capabilities in one message (at most " +
                      std::to_string(limits_.mostCapabilitiesPerMessage) + ")");
            }
        };
        switch (root.which()) {
        case capnp::rpc::Message::BOOTSTRAP:
            ask(root.getBootstrap().getQuestionId());
            break;
        case capnp::rpc::Message::CALL:
            capabilities(root.getCall().getParams().getCapTable().size());
            ask(root.getCall().getQuestionId());
            break;
        case capnp::rpc::Message::RETURN:
            if (root.getReturn().isResults()) {
                capabilities(root.getReturn().getResults().getCapTable().size());
            }
            heardFrom();
            break;
        case capnp::rpc::Message::FINISH:
            questions_.erase(root.getFinish().getQuestionId());
            break;
        default:
            break;
        }
    });
    if (checking != nullptr && !closed_) {
        close("a message that is not one of Cap'n Proto's");
    }
    return !closed_;
}

void BoundedPeerStream::ask(uint32_t question) {
    if (budget_ != nullptr) {
        budget_->spend();
    }
    questions_.insert(question);
    if (questions_.size() > limits_.mostQuestionsOutstanding) {
        close(std::to_string(questions_.size()) + " questions outstanding (at most " +
              std::to_string(limits_.mostQuestionsOutstanding) + ")");
        return;
    }
    heardFrom();
}

// ---- Answers that wait -------------------------------------------------------------------

kj::Promise<void> BoundedPeerStream::whenAnswersWereTaken() {
    if (closed_) {
        return closedException();
    }
    const size_t waiting = waitingBytes_();
    if (waiting <= limits_.mostWaitingAnswerBytes) {
        return kj::READY_NOW;
    }
    if (!toldOfWaitingAnswers_) {
        toldOfWaitingAnswers_ = true;
        ondara::systemLog("%s: not reading from %s until it reads its answers (%zu bytes wait)\n",
                          owner_.c_str(), peer_.c_str(), waiting);
    }
    auto taken = kj::newPromiseAndFulfiller<void>();
    answersTaken_ = kj::mv(taken.fulfiller);
    return taken.promise.then([this] { return whenAnswersWereTaken(); });
}

kj::Promise<void> BoundedPeerStream::whenBudgetAllows() {
    if (closed_) {
        return closedException();
    }
    if (budget_ == nullptr || budget_->allows()) {
        return kj::READY_NOW;
    }
    if (!toldOfSpentBudget_) {
        toldOfSpentBudget_ = true;
        ondara::systemLog("%s: reading %s more slowly: its address asks more than %g questions a "
                          "second\n",
                          owner_.c_str(), peer_.c_str(), limits_.questionsPerSecond);
    }
    return timer_.atTime(budget_->nextAllowed()).then([this] { return whenBudgetAllows(); });
}

void BoundedPeerStream::answerTaken() {
    // The network counts the message as sent once this write's promise is
    // done, before the reader resumes.
    KJ_IF_MAYBE (waiter, answersTaken_) {
        (*waiter)->fulfill();
        answersTaken_ = nullptr;
    }
}

kj::Promise<void>
BoundedPeerStream::writeMessage(kj::ArrayPtr<const int> fds,
                                kj::ArrayPtr<const kj::ArrayPtr<const capnp::word>> segments) {
    return inner_.writeMessage(fds, segments).then([this] { answerTaken(); });
}

kj::Promise<void> BoundedPeerStream::writeMessages(
    kj::ArrayPtr<kj::ArrayPtr<const kj::ArrayPtr<const capnp::word>>> messages) {
    return inner_.writeMessages(messages).then([this] { answerTaken(); });
}

// ---- Silence and closing -----------------------------------------------------------------

void BoundedPeerStream::heardFrom() {
    heardFrom_ = true;
    lastHeard_ = timer_.now();
}

kj::Promise<void> BoundedPeerStream::watchSilence() {
    const kj::Duration limit = heardFrom_ ? limits_.idleLimit : limits_.firstQuestionWithin;
    const kj::TimePoint due = lastHeard_ + limit;
    if (timer_.now() < due) {
        return timer_.atTime(due).then([this] { return watchSilence(); });
    }
    close(heardFrom_ ? "silent for " + std::to_string(wholeSeconds(limit)) + " seconds"
                     : "nothing asked within " + std::to_string(wholeSeconds(limit)) + " seconds");
    return kj::READY_NOW;
}

void BoundedPeerStream::close(const std::string& reason) {
    if (closed_) {
        return;
    }
    closed_ = true;
    ondara::systemLog("%s: closing the connection from %s: %s\n", owner_.c_str(), peer_.c_str(),
                      reason.c_str());
    KJ_IF_MAYBE (waiter, answersTaken_) {
        (*waiter)->reject(closedException());
        answersTaken_ = nullptr;
    }
    shutDownBothWays(stream_);
}

kj::Exception BoundedPeerStream::closedException() const {
    return KJ_EXCEPTION(DISCONNECTED, "connection closed: the peer broke a limit");
}
