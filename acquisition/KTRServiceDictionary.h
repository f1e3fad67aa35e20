#pragma once

#include <optional>
#include <string>

// The parameters with which a creator starts a service on a new thread.
//
// A connected socket pair stands for the creator's pair of ports: the service
// receives and sends on its own end ("ReceivePort", which the service takes
// over) and answers the creator on the other end ("SendPort", which the
// creator keeps; the service only checks that it is a socket). All four
// entries must be present.
struct KTRServiceDictionary {
    std::optional<int> receivePort;
    std::optional<int> sendPort;
    std::optional<std::string> userInfo;
    std::optional<bool> remoteMode;

    // The usual dictionary: the two ends of KTRServiceConnection::socketPair().
    static KTRServiceDictionary forPortPair(int serviceEnd, int creatorEnd, std::string userInfo,
                                            bool remoteMode);

    bool isComplete() const;
    // As the diagnostics print it: {ReceivePort = 7; SendPort = 8; UserInfo = Ondara; RemoteMode =
    // 0; }
    std::string description() const;
};
