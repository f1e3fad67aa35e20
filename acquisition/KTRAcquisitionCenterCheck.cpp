#include "acquisition/KTRAcquisitionCenterCheck.h"

#include "acquisition/KTRDistributedTestCookie.h"

kj::Promise<bool>
KTRAcquisitionCenterCheck::isCompatible(ondara::wire::KTRDataAcquisitionProtocol::Client center) {
    auto version = center.versionCodeRequest().send();
    auto cookie = center.verificationCookieRequest().send().getCookie();
    auto typeCode = cookie.typeCodeForTestArgumentRequest().send();
    return version.then([typeCode = kj::mv(typeCode)](auto answer) mutable {
        const bool versionAccepted = answer.getVersionCode() > kHighestRefusedVersionCode;
        return typeCode.then([versionAccepted](auto answer) {
            const auto ours = KTRDistributedTestCookie::argumentTypeCode();
            const auto text = answer.getTypeCode();
            return versionAccepted && ours && answer.hasTypeCode() &&
                   std::string_view(text.begin(), text.size()) == *ours;
        });
    });
}
