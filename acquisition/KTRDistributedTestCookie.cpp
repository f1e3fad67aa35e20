#include "acquisition/KTRDistributedTestCookie.h"

#include <capnp/schema.h>

#include <cstdio>

std::optional<std::string> KTRDistributedTestCookie::argumentTypeCode() {
    const auto method =
        capnp::Schema::from<ondara::wire::KTRDistributedTestCookie>().getMethodByName("testMethod");
    const auto arguments = method.getParamType().getFields();
    if (arguments.size() != 1) {
        return std::nullopt;
    }
    const capnp::Type type = arguments[0].getType();
    if (!type.isStruct()) {
        return std::to_string(unsigned(type.which()));
    }
    const auto node = type.asStruct().getProto();
    const auto displayName = node.getDisplayName();
    char identifier[24];
    std::snprintf(identifier, sizeof identifier, "@0x%016llx",
                  static_cast<unsigned long long>(node.getId()));
    return std::string(displayName.slice(node.getDisplayNamePrefixLength()).cStr()) + identifier;
}

kj::Promise<void> KTRDistributedTestCookie::testMethod(TestMethodContext) {
    return kj::READY_NOW;
}

kj::Promise<void>
KTRDistributedTestCookie::typeCodeForTestArgument(TypeCodeForTestArgumentContext context) {
    if (const auto typeCode = argumentTypeCode()) {
        context.getResults().setTypeCode(*typeCode);
    }
    return kj::READY_NOW;
}
