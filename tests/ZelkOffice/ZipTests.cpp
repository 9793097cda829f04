#include "ZelkOffice/ZipReader.h"
#include "ZelkOffice/ZipWriter.h"
#include <gtest/gtest.h>
TEST(Zip, Smoke) {}
