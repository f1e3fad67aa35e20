#include <gtest/gtest.h>
#include "sensors/KTRSensor.h"
TEST(Smoke, Builds) { EXPECT_EQ(KTRSensor().uniqueIdentifier(), "nil"); }
