#include <gtest/gtest.h>

#include <string>

#include "builtins/args.h"
#include "builtins/builtins.h"
#include "runtime/diagnostics.h"
#include "runtime/startup.h"
#include "services/datafunction.h"

// The argument list is defined by the executable's start-up, which the test
// binary does not link; the library's own definition wins if it has one.
__attribute__((weak)) char* cmdArgv[CMD_ARGS + 2];
__attribute__((weak)) int cmdArgc = 0;

namespace {

class Data : public ::testing::Test {
protected:
    void SetUp() override { init_data(); }
    void TearDown() override { init_data(); }
};

TEST_F(Data, ItemsComeBackInOrder) {
    for (const char* v : {"1", "2.5", "text", ""}) EXPECT_EQ(loaddata(v), 0);
    EXPECT_EQ(dataenter, 4);
    for (const char* v : {"1", "2.5", "text", ""}) {
        const char* got = readdata();
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, v);
    }
    EXPECT_EQ(readdata(), nullptr);
    EXPECT_EQ(datapointer, 4);
}

TEST_F(Data, NothingToReadBeforeData) {
    EXPECT_EQ(readdata(), nullptr);
    EXPECT_EQ(datapointer, 0);
}

TEST_F(Data, PointerOutsideTableReadsNothing) {
    loaddata("a");
    for (int p : {-1, -100, 1, 5, DATA_ITEMS, DATA_ITEMS + 7}) {
        datapointer = p;
        EXPECT_EQ(readdata(), nullptr) << p;
        EXPECT_EQ(datapointer, p);
    }
}

TEST_F(Data, TableBoundRefusesWithoutOverflow) {
    for (int i = 0; i < DATA_ITEMS; i++) ASSERT_EQ(loaddata(std::to_string(i).c_str()), 0);
    EXPECT_EQ(loaddata("one too many"), -1);
    EXPECT_EQ(dataenter, DATA_ITEMS);
    datapointer = DATA_ITEMS - 1;
    EXPECT_STREQ(readdata(), "9999");
    EXPECT_EQ(readdata(), nullptr);
}

TEST_F(Data, InitEmptiesTheList) {
    loaddata("x");
    readdata();
    init_data();
    EXPECT_EQ(dataenter, 0);
    EXPECT_EQ(datapointer, 0);
    EXPECT_EQ(readdata(), nullptr);
}

} // namespace
