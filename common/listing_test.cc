#include "common/listing.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(ListingLine, FormatsColumnsAndWrapsEnd) {
  EXPECT_EQ(listing_line({"A.BIN", 256, 4096}, 3),
            "0003 : A.BIN        00000100-00001100 (4096) ");
  EXPECT_EQ(listing_line({"X", 0xFFFFFFF0u, 32}, 255),
            "0255 : X            FFFFFFF0-00000010 (32) ");
  EXPECT_EQ(listing_line({"", 0, 0}, 1),
            "0001 :              00000000-00000000 (0) ");
}

}  // namespace
}  // namespace common
