#include <gtest/gtest.h>

#include "presentation/KnownRemoteConnections.h"

namespace {

using ondara::KnownRemoteConnections;
using ondara::platform::Array;
using ondara::platform::Dictionary;
using ondara::platform::Value;

TEST(KnownRemoteConnections, KeepsTheEntriesThatCanBeConnected) {
    const Dictionary stored = {
        {"IMAC", Value(Array{"imac.local", Value::integer(37037)})},
        {"LOWEST", Value(Array{"10.0.0.1", Value::integer(1)})},
        {"HIGHEST", Value(Array{"10.0.0.2", Value::integer(65535)})},
        // Left out:
        {"PORT0", Value(Array{"zero.local", Value::integer(0)})},
        {"NEGATIVE", Value(Array{"minus.local", Value::integer(-1)})},
        {"TOOHIGH", Value(Array{"high.local", Value::integer(65536)})},
        {"REAL", Value(Array{"real.local", Value::real(37037.0)})},
        {"TEXT", Value(Array{"text.local", "37037"})},
        {"FLAG", Value(Array{"flag.local", true})},
        {"HOSTNUMBER", Value(Array{Value::integer(7), Value::integer(37037)})},
        {"THREE", Value(Array{"three.local", Value::integer(37037), Value::integer(1)})},
        {"ONE", Value(Array{"one.local"})},
        {"NOARRAY", Value("imac.local:37037")},
    };
    EXPECT_EQ(ondara::knownRemoteConnections(Value(stored)),
              (KnownRemoteConnections{{"IMAC", {"imac.local", 37037}},
                                      {"LOWEST", {"10.0.0.1", 1}},
                                      {"HIGHEST", {"10.0.0.2", 65535}}}));
}

TEST(KnownRemoteConnections, AValueThatIsNoDictionaryHoldsNone) {
    for (const Value& stored : {Value("none"), Value(Array{Value(Array{"imac.local"})}),
                                Value::integer(37037), Value(Dictionary{})}) {
        EXPECT_TRUE(ondara::knownRemoteConnections(stored).empty());
    }
}

} // namespace
