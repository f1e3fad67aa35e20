#include "acquisition/KTRServiceDictionary.h"

#include <sys/stat.h>

namespace {

bool isSocket(const std::optional<int>& fd) {
    struct stat status {};
    return fd && ::fstat(*fd, &status) == 0 && S_ISSOCK(status.st_mode);
}

} // namespace

KTRServiceDictionary KTRServiceDictionary::forPortPair(int serviceEnd, int creatorEnd,
                                                       std::string userInfo, bool remoteMode) {
    return {serviceEnd, creatorEnd, std::move(userInfo), remoteMode};
}

bool KTRServiceDictionary::isComplete() const {
    return isSocket(receivePort) && isSocket(sendPort) && *receivePort != *sendPort && userInfo &&
           remoteMode;
}

std::string KTRServiceDictionary::description() const {
    std::string text = "{";
    if (receivePort) {
        text += "ReceivePort = " + std::to_string(*receivePort) + "; ";
    }
    if (sendPort) {
        text += "SendPort = " + std::to_string(*sendPort) + "; ";
    }
    if (userInfo) {
        text += "UserInfo = " + *userInfo + "; ";
    }
    if (remoteMode) {
        text += std::string("RemoteMode = ") + (*remoteMode ? "1" : "0") + "; ";
    }
    return text + "}";
}
