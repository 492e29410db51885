// CD audio on a machine without a CD-ROM drive: every operation fails or
// answers as documented, for every slot, drive and track number, and the
// builtins consume exactly their arguments.
#include <climits>
#include <initializer_list>
#include <string>

#include "builtins/builtins.h"
#include "builtins/registry.h"
#include "engine/cd.h"
#include "runtime/value.h"
#include "temp_dir_fixture.h"
#include "test_engine_fixture.h"

namespace enginetest {
namespace {

// Fixture for machines where SDL finds no CD-ROM drive: the expected results below hold only
// there, so SetUp skips the test body when a drive is present. Tests call the engine functions
// directly or go through call(), which runs a builtin on the evaluator's stack and checks the
// stack's balance.
class CdWithoutDrive : public ::testing::Test {
protected:
    void SetUp() override {
        engineUp();
        if (SDL_CDNumDrives() > 0) GTEST_SKIP() << "this machine has a CD-ROM drive";
        nodebug = 1;
        error_type = 0;
    }
    TempDir dir{"korvo-cd"};
    // A builtin called as the evaluator calls it; the stack ends one higher.
    Number call(void (*routine)(), std::initializer_list<Number> args, std::string* err = nullptr) {
        // Taken before the arguments are pushed, so with two arguments the stack stands at before
        // + 2 and the builtin must bring it down to before + 1.
        int before = tos;
        for (Number a : args) pushNumber(a);
        // Builtins with optional arguments learn from argCount how many values to take, so it has
        // to match the pushes above.
        argCount = (int)args.size();
        std::string e = stderrOf(routine);
        if (err) *err = e;
        EXPECT_EQ(tos, before + 1) << "one result, arguments gone";
        error_type = 0;
        return popNumber();
    }
};

// Slots on both sides of the range 0 to NUM_CDS - 1, with the extremes of int for index checks
// that could overflow.
const int SLOTS[] = {-1, 0, 3, 7, 8, 1000, INT_MIN, INT_MAX};

TEST_F(CdWithoutDrive, EveryOperationFails) {
    EXPECT_EQ(numdrivescd(), 0);
    for (int drive : {0, 1, -1, 99, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(drive);
        // Filled beforehand so that the check for "" proves a failing namecd clears the string
        // instead of leaving it untouched.
        std::string name = "left over";
        EXPECT_EQ(namecd(name, drive), -1);
        EXPECT_EQ(name, "");
        for (int slot : {-1, 0, 7, 8, -2})
            EXPECT_EQ(opencd(slot, drive), -1);
    }
    EXPECT_EQ(getfreecd(), 0);  // nothing was stored by the failed opens
    for (int n : SLOTS) {
        SCOPED_TRACE(n);
        EXPECT_EQ(trackscd(n), -1);
        EXPECT_EQ(curtrackcd(n), -1);
        EXPECT_EQ(curframecd(n), -1);
        EXPECT_EQ(playcd(n, 0, 0), -1);
        EXPECT_EQ(playcd(n, -5, INT_MAX), -1);
        EXPECT_EQ(playtrackscd(n, 0, 0, 0, 0), -1);
        EXPECT_EQ(playtrackscd(n, -1, -1, -1, -1), -1);
        EXPECT_EQ(pausecd(n), -1);
        EXPECT_EQ(resumecd(n), -1);
        EXPECT_EQ(stopcd(n), -1);
        EXPECT_EQ(ejectcd(n), -1);
        EXPECT_EQ(closecd(n), -1);
        // Audio CDs number their tracks 1 to 99, so 0 and 100 lie just outside the range; without
        // a disc they fail like the rest.
        for (int t : {0, 1, -1, 99, 100, INT_MAX}) {
            EXPECT_EQ(tracktypecd(n, t), -1);
            EXPECT_EQ(tracklengthcd(n, t), -1);
            EXPECT_EQ(trackoffsetcd(n, t), -1);
        }
        // An empty slot asks the drive opened last: none, so no disc.
        EXPECT_EQ(indrivecd(n), n >= 0 && n < NUM_CDS ? 0 : -1);
    }
}

TEST_F(CdWithoutDrive, BuiltinsReportEveryFailure) {
    const std::string report = "DIZuvoduv Error \n";
    std::string err;
    EXPECT_EQ(call(basNumDrivesCd, {}, &err), 0);
    EXPECT_EQ(err, "");
    // Slot 2 is in range, so 0 is an answer and no error is reported; slot 8 in the table below is
    // out of range and fails.
    EXPECT_EQ(call(basInDriveCd, {2}, &err), 0);
    EXPECT_EQ(err, "");

    // opencd: the optional slot comes first; both forms fail the same way.
    EXPECT_EQ(call(basOpenCd, {0}, &err), -1);
    EXPECT_NE(err.find(report), std::string::npos);
    EXPECT_EQ(call(basOpenCd, {5, 0}, &err), -1);
    EXPECT_NE(err.find(report), std::string::npos);

    // The array behind each args list lives as long as cases because the braces initialise the
    // member in place. A Case copied out of this scope would point at a dead array.
    struct Case {
        void (*routine)();
        std::initializer_list<Number> args;
    } cases[] = {
        {basInDriveCd, {8}},          {basTracksCd, {0}},           {basCurTrackCd, {1}},
        {basCurFrameCd, {2}},         {basPlayCd, {0}},             {basPlayCd, {0, 10}},
        {basPlayCd, {0, 10, 75}},     {basPlayTracksCd, {0}},       {basPlayTracksCd, {0, 1}},
        {basPlayTracksCd, {0, 1, 2}}, {basPlayTracksCd, {0, 1, 2, 3}}, {basPlayTracksCd, {0, 1, 2, 3, 4}},
        {basPauseCd, {0}},            {basResumeCd, {0}},           {basStopCd, {0}},
        {basEjectCd, {0}},            {basCloseCd, {0}},            {basTrackTypeCd, {0, 1}},
        {basTrackLengthCd, {0, 1}},   {basTrackOffsetCd, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        EXPECT_EQ(call(c.routine, c.args, &err), -1);
        EXPECT_NE(err.find(report), std::string::npos);
    }

    // basNameCd leaves a string, while call() ends with popNumber, so the same steps are done by
    // hand here.
    int before = tos;
    pushNumber(0);
    argCount = 1;
    err = stderrOf(basNameCd);
    ASSERT_EQ(tos, before + 1);
    EXPECT_EQ(getStackType(tos), DATA_STRING);
    char* name = popString();
    EXPECT_STREQ(name, "");
    // popString hands its buffer to the caller, who has to free it.
    free(name);
    EXPECT_NE(err.find(report), std::string::npos);
    error_type = 0;
}

}  // namespace
}  // namespace enginetest
