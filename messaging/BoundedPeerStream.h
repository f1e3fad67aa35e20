#pragma once

#include <capnp/serialize-async.h>
#include <kj/async-io.h>
#include <kj/function.h>
#include <kj/timer.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "messaging/QuestionBudget.h"

// What one peer on the network may ask of a service over its connection, and
// how long it may say nothing. Every request of the protocols is small; only
// answers are large.
struct PeerLimits {
    // The largest message read from the peer.
    size_t largestMessageBytes = 64 * 1024;
    // Capabilities that one message may carry (a client registering itself sends one).
    uint32_t mostCapabilitiesPerMessage = 16;
    // Questions the peer asked and has not finished.
    uint32_t mostQuestionsOutstanding = 256;
    // Bytes of the peer's calls that are still being answered before the
    // peer is no longer read (Cap'n Proto's flow limit).
    size_t flowLimitBytes = 256 * 1024;
    // Bytes of answers waiting to go out before the peer is no longer read,
    // until it has read them.
    size_t mostWaitingAnswerBytes = 1024 * 1024;
    // Questions the peers of one address may ask (QuestionBudget): beyond
    // them, they are read only as the budget refills.
    double questionsPerSecond = 50;
    double questionBurst = 1000;
    // The peer's first question must come this soon after it connected...
    kj::Duration firstQuestionWithin = 3 * kj::SECONDS;
    // ...and after that it may stay silent this long. A monitor asks at every
    // poll and answers the service's ping once a minute.
    kj::Duration idleLimit = 150 * kj::SECONDS;
};

// Shuts a connected stream down both ways: the reader ends with end-of-file,
// as if the peer had gone, and the peer sees the connection close.
void shutDownBothWays(kj::AsyncIoStream& stream);

// The Cap'n Proto message stream of a connection that serves a peer on the
// network, holding the peer to its limits. Each message is checked before it
// reaches the RPC system: its size from the segment table, before any of it
// is held; then how many capabilities it carries and how many questions the
// peer has outstanding. No message is read while the peer's answers wait to
// go out beyond their limit, or while its address has no questions left in
// its budget. A peer that breaks a limit, or is silent too long, loses its
// connection; each limit is logged once, naming the peer.
class BoundedPeerStream final : public capnp::MessageStream {
  public:
    // `owner` and `peer` begin the log lines ("KTRNetworkVendingConnection",
    // "192.0.2.1:50123").
    // `budget` is its address's (none: unlimited).
    BoundedPeerStream(kj::AsyncIoStream& stream, const PeerLimits& limits, kj::Timer& timer,
                      std::shared_ptr<QuestionBudget> budget, std::string owner, std::string peer);
    ~BoundedPeerStream() noexcept(false);

    // How many bytes of messages wait to go out (the RPC network's queue).
    void measureWaitingAnswersWith(kj::Function<size_t()> waitingBytes) {
        waitingBytes_ = kj::mv(waitingBytes);
    }
    bool isClosed() const { return closed_; }

    kj::Promise<kj::Maybe<capnp::MessageReaderAndFds>>
    tryReadMessage(kj::ArrayPtr<kj::AutoCloseFd> fdSpace, capnp::ReaderOptions options,
                   kj::ArrayPtr<capnp::word> scratchSpace) override;
    kj::Promise<void>
    writeMessage(kj::ArrayPtr<const int> fds,
                 kj::ArrayPtr<const kj::ArrayPtr<const capnp::word>> segments) override;
    kj::Promise<void> writeMessages(
        kj::ArrayPtr<kj::ArrayPtr<const kj::ArrayPtr<const capnp::word>>> messages) override;
    kj::Maybe<int> getSendBufferSize() override { return inner_.getSendBufferSize(); }
    kj::Promise<void> end() override { return inner_.end(); }

  private:
    kj::Promise<void> whenAnswersWereTaken();
    kj::Promise<void> whenBudgetAllows();
    kj::Promise<kj::Maybe<capnp::MessageReaderAndFds>>
    readRestOf(uint32_t segments, uint32_t firstSize, capnp::ReaderOptions options);
    kj::Promise<kj::Maybe<capnp::MessageReaderAndFds>> readSegments(kj::Array<uint32_t> sizes,
                                                                    capnp::ReaderOptions options);
    // Checks what the message asks; answers false after closing the connection.
    bool admit(capnp::MessageReader& message);
    void ask(uint32_t question);
    void heardFrom();
    void answerTaken();
    kj::Promise<void> watchSilence();
    void close(const std::string& reason);
    kj::Exception closedException() const;

    kj::AsyncIoStream& stream_;
    capnp::AsyncIoMessageStream inner_;
    const PeerLimits limits_;
    kj::Timer& timer_;
    std::shared_ptr<QuestionBudget> budget_;
    const std::string owner_;
    const std::string peer_;
    kj::Function<size_t()> waitingBytes_;
    std::unordered_set<uint32_t> questions_;
    kj::byte header_[8] = {};
    bool heardFrom_ = false;
    kj::TimePoint lastHeard_;
    bool closed_ = false;
    bool toldOfWaitingAnswers_ = false;
    bool toldOfSpentBudget_ = false;
    kj::Maybe<kj::Own<kj::PromiseFulfiller<void>>> answersTaken_;
    kj::Promise<void> silenceWatch_ = nullptr;
};
