#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ondara::test {

// A network peer of ondarad that writes the acquisition protocol's Cap'n Proto
// messages by hand (from the project's schema and Cap'n Proto's own RPC
// schema) over a plain socket, so that it can do what no Cap'n Proto library
// does: ask without ever finishing, call without ever reading an answer, send
// capability tables of any size, start messages it never completes, or say
// nothing at all. Everything it waits for has a deadline.
class HostilePeer {
  public:
    using Bytes = std::string;
    using Milliseconds = std::chrono::milliseconds;

    // Connects to `port` of 127.0.0.1 from `sourceAddress` (any address of
    // 127.0.0.0/8, so that one test can be several peers); none when the
    // connection cannot be made.
    static std::unique_ptr<HostilePeer> connect(uint16_t port,
                                                const std::string& sourceAddress = "127.0.0.1");
    ~HostilePeer();
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    // ---- Messages, each framed as on the wire ----
    // Asks for the root object as question `question`.
    static Bytes bootstrap(uint32_t question);
    // Calls the method of the acquisition protocol named `method` on the root
    // object that question 0 asked for, as question `question`, without parameters.
    static Bytes call(uint32_t question, std::string_view method);
    // The same with a text parameter (the first parameter of the method).
    static Bytes callWithText(uint32_t question, std::string_view method, std::string_view text);
    // The same with a number parameter (the first parameter of the method).
    static Bytes callWithNumber(uint32_t question, std::string_view method, double number);
    // registerClient with a client of this peer's own, exported as `exportId`.
    static Bytes registerClient(uint32_t question, uint32_t exportId);
    // A call whose capability table holds `capabilities` capabilities of this peer.
    static Bytes capabilityFlood(uint32_t question, uint32_t capabilities);
    // The start of a message of `words` words: its segment table and nothing else.
    static Bytes messageStart(uint64_t words);
    static Bytes finish(uint32_t question);

    // Writes as much of `bytes` as the server takes within `limit`; answers
    // how many bytes went.
    size_t send(const Bytes& bytes, Milliseconds limit = Milliseconds(2000));
    // Says it will send nothing more (the server sees the end of its input).
    void finishSending();
    // Everything the server sends until it closes the connection; none when
    // it has not closed it within `limit`.
    std::optional<std::string> receiveUntilClosed(Milliseconds limit);
    bool waitUntilClosedByServer(Milliseconds limit) {
        return receiveUntilClosed(limit).has_value();
    }
    // Reads for `span` and counts the whole messages the server sent.
    size_t countMessagesReceivedFor(Milliseconds span);
    // Whether the server has closed the connection, without reading what it sent.
    bool wasClosedByServer() const;
    // Reads and drops what has arrived; answers how many bytes.
    size_t discardWhatArrived();

  private:
    explicit HostilePeer(int fd) : fd_(fd) {}

    int fd_;
    std::string unread_; // the start of a message not yet counted
};

// The resident memory of a process now, and the most it ever had, in KiB
// (VmRSS and VmHWM of /proc/PID/status); 0 when it cannot be read.
size_t residentKiB(pid_t pid);
size_t peakResidentKiB(pid_t pid);

} // namespace ondara::test
