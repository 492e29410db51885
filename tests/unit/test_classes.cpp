// The object layer: classes with native methods registered by the test,
// the object table, destructors, temporaries and the creation stack, from
// hand-built trees and from program text through the reader and grammar.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "builtins/registry.h"
#include "language/classes.h"
#include "language/constants.h"
#include "language/lexer.h"
#include "language/reader.h"
#include "test_eval_fixture.h"

// Entry point of the yacc-style parser. It takes no arguments: the input is whatever
// pushIncludeFile has opened before the call.
int yyparse();

namespace {

using namespace evaltest;

// ---- native objects behind the test classes ----

struct Native {
    Number value;
    // Lets selfDel get from the pointer in me back to the handle that runDestructor wants.
    int handle;
};

std::map<int, Native> natives; // by pointer
// Grows by one per object and is not reset between tests, so pointers from makeObject are never
// repeated and the map's order is creation order. Tests use natives.begin() for the first object
// and natives.rbegin() for the newest.
int nextPointer = 100;
// Destructor calls in the order they ran, for example "del 100"; cleared in SetUp.
std::vector<std::string> events;
// Counts runs of counterValue alone, to show that a refused call never reached the routine.
int routineCalls = 0;

// Class indexes, 0 until registerClasses has run. Class 0 is refused by addObject and addMethod,
// so 0 can stand for "not registered".
int counterClass = 0; // tcounter: new, add, value, who, absorb, join, del, dtor
int bigClass = 0;     // tbig derives from tcounter: new, twice
int plainClass = 0;   // tplain: new only, no destructors
int selfClass = 0;    // tselfdel: its delete method deletes its own object again

std::string event(const char* what, int pointer) { return std::string(what) + " " + std::to_string(pointer); }

// Looks up the object the running method was called on. A class-level call has me at 0, which is
// not in the map, so the result is nullptr and the methods answer -1. Using find keeps such a
// lookup from adding an empty entry.
Native* current() {
    auto it = natives.find(me);
    return it == natives.end() ? nullptr : &it->second;
}

// Shared body of the "new" methods: takes the optional start value, registers a fresh pointer with
// the object table and leaves the handle as the result. The argument is popped only if argCount
// says it is there; otherwise the start value is 0 and the stack is left alone.
void makeObject(int klass) {
    Number start = argCount >= 1 ? popNumber() : 0;
    int p = nextPointer++;
    int handle = addObject(klass, p);
    natives[p] = {start, handle};
    pushNumber(handle);
}

// A method routine takes no parameters, so each class needs its own to say which class the object
// gets. Without bigNew, tbig would inherit counterNew and produce tcounter objects.
void counterNew() { makeObject(counterClass); }
void bigNew() { makeObject(bigClass); }
void plainNew() { makeObject(plainClass); }
void selfNew() { makeObject(selfClass); }

// The argument is popped before the object is looked up, so the stack stays balanced when there is
// no object.
void counterAdd() {
    Number n = popNumber();
    Native* o = current();
    if (o) o->value += n;
    pushNumber(o ? o->value : -1);
}

void counterValue() {
    routineCalls++;
    Native* o = current();
    pushNumber(o ? o->value : -1);
}

void counterWho() { pushNumber(me); }

// popPointer gives 0 for the null object or one of the wrong class. No entry in natives has that
// key, so nothing is added and the value comes back unchanged.
void counterAbsorb() {
    int other = popPointer(counterClass);
    Native* o = current();
    auto it = natives.find(other);
    if (o && it != natives.end()) o->value += it->second.value;
    pushNumber(o ? o->value : -1);
}

// The list ends with a null pointer and belongs to the caller. The items are copied into joined
// first, so the list can be freed before the result is pushed. "a||b" gives "<a><><b>", which
// makes empty items visible.
void counterJoin() {
    char** list = popStringList();
    std::string joined;
    for (char** p = list; *p; p++) joined += std::string("<") + *p + ">";
    freeStringList(list);
    pushStringCopy(joined.c_str());
}

// Shared body of the two destructor methods. It pushes a result like the other methods here,
// because a caller expects one value on the stack.
void endObject(const char* what) {
    events.push_back(event(what, me));
    natives.erase(me);
    pushNumber(0);
}
void counterDel() { endObject("del"); }
void counterDtor() { endObject("dtor"); }

void bigTwice() {
    Native* o = current();
    pushNumber(o ? o->value * 2 : -1);
}

// Asks for its own object to be deleted while that deletion is already running. The entry stays in
// natives, so if the method were entered again it would log a second event, which
// DestructorReports would notice.
void selfDel() {
    events.push_back(event("del", me));
    auto it = natives.find(me);
    if (it != natives.end()) runDestructor(it->second.handle, OpDelete);
    pushNumber(0);
}

// Runs once per process, since classes stay registered from one test to the next. tcounter has to
// come before tbig, which needs its index as super class, and nothing may be registered between
// them because a test expects consecutive indexes.
void registerClasses() {
    if (counterClass) return;
    counterClass = addClass(0, "tcounter");
    // The last two numbers are the fewest and the most arguments accepted, here 0 to 1; a call
    // outside them is refused before the routine runs.
    addMethod(counterClass, "new", counterNew, 0, 1);
    addMethod(counterClass, "add", counterAdd, 1, 1);
    addMethod(counterClass, "value", counterValue, 0, 0);
    addMethod(counterClass, "who", counterWho, 0, 0);
    addMethod(counterClass, "absorb", counterAbsorb, 1, 1);
    addMethod(counterClass, "join", counterJoin, 1, 1);
    // OpDelete looks for "del" and OpDestroy for "dtor", although the reports spell them "delete"
    // and "destroy".
    addMethod(counterClass, "del", counterDel, 0, 0);
    addMethod(counterClass, "dtor", counterDtor, 0, 0);
    bigClass = addClass(counterClass, "tbig");
    addMethod(bigClass, "new", bigNew, 0, 1);
    addMethod(bigClass, "twice", bigTwice, 0, 0);
    plainClass = addClass(0, "tplain");
    addMethod(plainClass, "new", plainNew, 0, 1);
    selfClass = addClass(0, "tselfdel");
    addMethod(selfClass, "new", selfNew, 0, 1);
    addMethod(selfClass, "del", selfDel, 0, 0);
}

// Objects made through the routines, the way a program makes them.
int make(int klass, Number start) {
    // The value and argCount go together: makeObject pops a start value only when argCount is at
    // least 1.
    pushNumber(start);
    argCount = 1;
    EXPECT_EQ(runMethod(klass, "new"), 1);
    return (int)popNumber();
}

Node* named(Node* n, const char* name) {
    n->value.string = literal(name);
    return n;
}
Node* method(Node* object, const char* name, Node* args) { return named(opNode(OpMethod, object, args), name); }
// The class is passed as a symbol on a child node, in the place where an ordinary method call has
// its object expression.
Node* classMethod(int klass, const char* name, Node* args) {
    Symbol* s = findSymbol(classList[klass]->name, nullptr);
    return named(opNode(OpClassMethod, symbolNode(OpComma, s, nullptr, nullptr), args), name);
}
// op is OpNew for an object that stays until deleted, or OpNewTmp for one that is deleted when the
// enclosing call completes.
Node* newObject(int op, int klass, Node* args) {
    return symbolNode(op, findSymbol(classList[klass]->name, nullptr), args, nullptr);
}

// Fixture that gives each test the registered classes and an object table it can predict. Handles,
// classes and native pointers are process-wide, so SetUp notes the next free handle and TearDown
// releases what was issued after it and winds the counter back. Tests therefore express handles
// relative to firstHandle. The creation stack, which tracks temporaries per call, must be empty at
// both ends.
class Classes : public Eval {
  protected:
    void SetUp() override {
        Eval::SetUp();
        registerClasses();
        firstHandle = nextObject;
        events.clear();
        routineCalls = 0;
        ASSERT_EQ(createTos, 0);
    }
    // Handles are process-wide: give back every handle this test issued.
    void TearDown() override {
        EXPECT_EQ(createTos, 0);
        for (int h = firstHandle; h < nextObject; h++)
            if (objectList[h]) runDestructor(h, 0);
        // Winding the counter back keeps the 1024 handles from running out across tests, above all
        // after ObjectLimit, which uses them up. It comes after the loop, which needs the old end.
        nextObject = firstHandle;
        natives.clear();
        Eval::TearDown();
    }

    int liveObjects() {
        int n = 0;
        // Starts at 1 because handle 0 is the null object and never has an entry.
        for (int h = 1; h < nextObject; h++) n += objectList[h] != nullptr;
        return n;
    }

    // Parse and run a program through the reader and the grammar.
    std::string runProgram(const std::string& text, std::string* errors) {
        // The keywords and the parser's stacks are set up by the first program and kept for later
        // ones; finding "print" shows that the keywords are already there.
        if (!findSymbol("print", nullptr)) initKeywords();
        if (!argCountStack) argCountStack = newStack(32);
        if (!blockStack) blockStack = newStack(32);
        if (!lineStack) lineStack = newStack(32);
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before pushIncludeFile opens it.
        std::ofstream("prog.korvo", std::ios::binary) << text;
        includeCount = 0;
        Reports reports;
        testing::internal::CaptureStdout();
        EXPECT_EQ(pushIncludeFile("prog.korvo", 0), 1);
        // Statements run while they are parsed, so their output falls between the start of the
        // capture and the next line.
        yyparse();
        std::string out = testing::internal::GetCapturedStdout();
        *errors = reports.text();
        return out;
    }

    int firstHandle = 1;
};

// The expected values follow from h = h * 31 + byte, kept to ten bits. For "ab": 97 * 31 + 98 =
// 3105, less 3 * 1024 is 33. The last row shows that bytes above 127 count as unsigned: 0xe9 taken
// as 233 leads to 414, while a signed -23 would give 926.
TEST_F(Classes, HashIsTheLowTenBitsOfThePolynomial) {
    struct Case {
        const char* name;
        int hash;
    } cases[] = {{"", 0},        {"a", 97},    {"ab", 33},
                 {"new", 416},   {"del", 11},  {"dtor", 627},
                 {"a_rather_long_method_name_that_overflows", 449},
                 {"\xe9t\xe9", 414}};
    for (const Case& c : cases) EXPECT_EQ(hashVal(c.name), c.hash) << c.name;
}

TEST_F(Classes, RegistrationMakesClassNamesAndFindsThem) {
    Symbol* s = findSymbol("tbig", nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->symboltype, SYM_CLASS);
    EXPECT_EQ(s->klass, bigClass);
    EXPECT_EQ(s->scope, nullptr);
    EXPECT_EQ(findClass("tcounter"), counterClass);
    EXPECT_EQ(findClass("tbig"), bigClass);
    // An unknown name gives -1, not 0, so a test for zero would miss it.
    EXPECT_EQ(findClass("nosuchclass"), -1);
    EXPECT_EQ(classList[bigClass]->super, counterClass);
    EXPECT_EQ(bigClass, counterClass + 1);
    // Only a lower bound, because other tests add classes of their own that stay in the table.
    EXPECT_GE(nextClass, selfClass + 1);
}

// Three routines with different results, so the number left on the stack tells which one ran.
static void first() { pushNumber(1); }
static void second() { pushNumber(2); }
static void inherited() { pushNumber(3); }

TEST_F(Classes, NewestMethodWinsAndSuperClassesAreSearched) {
    // unique() is needed because classes cannot be taken back at the end of a test; fixed names
    // would clash if the test ran again in the same process.
    int base = addClass(0, unique("base").c_str());
    int sub = addClass(base, unique("sub").c_str());
    addMethod(base, "m", first, 0, 0);
    addMethod(base, "only", inherited, 0, 0);
    addMethod(sub, "m", first, 0, 0);
    // Same class and same name as the line before: the later registration hides the earlier one,
    // while "m" in the super class stays as it was.
    addMethod(sub, "m", second, 0, 0);
    // The last two rows use class indexes that are not valid, 0 and one beyond the table, and
    // expect a null result rather than a read out of bounds.
    struct Case {
        int klass;
        const char* name;
        BuiltinRoutine routine;
    } cases[] = {
        {sub, "m", second}, {sub, "only", inherited}, {base, "m", first}, {base, "only", inherited},
        {sub, "none", nullptr}, {base, "none", nullptr}, {0, "m", nullptr}, {MAX_CLASSES + 5, "m", nullptr},
    };
    for (const Case& c : cases) {
        WrappedMethod* m = findMethod(c.klass, c.name);
        EXPECT_EQ(m ? m->routine : nullptr, c.routine) << c.klass << "." << c.name;
    }
    // One class alone is not searched through its super class.
    EXPECT_EQ(findClassMethod(sub, "only", hashVal("only")), nullptr);
    EXPECT_NE(findClassMethod(base, "only", hashVal("only")), nullptr);
    // The name must match, not only its hash.
    EXPECT_EQ(findClassMethod(base, "only", hashVal("only") ^ 1), nullptr);
    // The method that runs is the newest one.
    argCount = 0;
    EXPECT_EQ(runMethod(sub, "m"), 1);
    EXPECT_EQ(popNumber(), 2);
    EXPECT_EQ(runMethod(sub, "only"), 1);
    EXPECT_EQ(popNumber(), 3);
}

// Three addMethod calls are refused for different reasons: class 0, the first index not yet in
// use, and a null routine. addObject signals refusal by returning 0, which is also the null
// object.
TEST_F(Classes, RegistrationRefusesWhatItCannotHold) {
    Reports reports;
    addMethod(0, "m", first, 0, 0);
    addMethod(nextClass, "m", first, 0, 0);
    addMethod(counterClass, "nothing", nullptr, 0, 0);
    EXPECT_EQ(addObject(0, 5), 0);
    EXPECT_EQ(addObject(-3, 5), 0);
    std::string text = reports.text();
    EXPECT_EQ(count(text, "addMethod: can't add"), 3);
    EXPECT_EQ(count(text, "addObject: 0 is not a class"), 1);
    EXPECT_EQ(count(text, "addObject: -3 is not a class"), 1);
    EXPECT_EQ(findMethod(counterClass, "nothing"), nullptr);
}

TEST_F(Classes, DeletedHandlesAreReusedLowestFirst) {
    int a = make(counterClass, 1), b = make(counterClass, 2), c = make(counterClass, 3);
    EXPECT_EQ(a, firstHandle);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, a + 2);
    EXPECT_EQ(nextObject, c + 1);
    // The higher handle is freed first, so getting a back first shows that the lowest free handle
    // is chosen, not the first or last one freed. With a = 1, b = 2 and c = 3, the next three
    // objects get 1, 3 and 4.
    runDestructor(c, OpDelete);
    runDestructor(a, OpDelete);
    EXPECT_EQ(make(counterClass, 4), a);
    EXPECT_EQ(make(counterClass, 5), c);
    EXPECT_EQ(make(counterClass, 6), c + 1);
    EXPECT_EQ(nextObject, c + 2);
    // Three objects were made after the deletions and the one in handle a was the first of them,
    // so its pointer is two below the newest: with 103, 104 and 105 issued, 105 - 2 = 103.
    EXPECT_EQ(getObject(a), natives.rbegin()->first - 2);
}

TEST_F(Classes, ObjectLimit) {
    Reports reports;
    // Counts successful calls so that the loop below fails instead of running forever if the limit
    // is not enforced.
    int issued = 0;
    while (addObject(plainClass, 7) != 0) ASSERT_LT(++issued, MAX_OBJECTS);
    EXPECT_EQ(count(reports.text(), "addObject: reached object limit of 1024"), 1);
    EXPECT_EQ(nextObject, MAX_OBJECTS);
    // One less than MAX_OBJECTS, since handle 0 is never issued.
    EXPECT_EQ(liveObjects(), MAX_OBJECTS - 1);
    // A freed handle is the one the next object gets.
    runDestructor(MAX_OBJECTS / 2, 0);
    EXPECT_EQ(addObject(plainClass, 8), MAX_OBJECTS / 2);
    EXPECT_EQ(getObject(MAX_OBJECTS / 2), 8);
}

TEST_F(Classes, HandleReports) {
    int live = make(counterClass, 1);
    int gone = make(counterClass, 2);
    runDestructor(gone, 0);
    // The rows cover a negative number, a fraction, the first handle not yet issued, a number too
    // large for int and NAN, for which ordinary range comparisons are false. The last row is a
    // handle that was valid and has been freed, which gets a different message.
    struct Case {
        Number handle;
        const char* message;
    } cases[] = {
        {-1, "getObject: -1.000000 is not a valid handle"},
        {live + 0.5, "is not a valid handle"},
        {(Number)nextObject, "is not a valid handle"},
        {1e300, "is not a valid handle"},
        {NAN, "is not a valid handle"},
        {(Number)gone, "is null (possibly destroyed)"},
    };
    for (const Case& c : cases) {
        Reports reports;
        EXPECT_EQ(getObject(c.handle), 0);
        EXPECT_EQ(count(reports.text(), c.message), 1) << (double)c.handle << reports.text();
    }
    Reports reports;
    // The null object is a legal value: it gives pointer 0 without a report, unlike the invalid
    // handles above.
    EXPECT_EQ(getObject(0), 0);
    EXPECT_EQ(getObject(live), natives.begin()->first);
    EXPECT_EQ(reports.text(), "");
    Reports destroyed;
    EXPECT_EQ(getObject(gone), 0);
    EXPECT_NE(destroyed.text().find("getObject: " + std::to_string(gone) + " is null (possibly destroyed)"),
              std::string::npos);
}

// Follows one object through expression and statement calls: 40 plus 2 is 42, then the statement
// form adds 8, which shows up as 50 in the later value call.
TEST_F(Classes, MethodCallsThroughHandles) {
    Symbol* x = global("x");
    run(assign(x, newObject(OpNew, counterClass, num(40))));
    EXPECT_EQ(evalNumber(method(var(x), "add", num(2))), 42);
    EXPECT_EQ(evalNumber(method(var(x), "who", nullptr)), natives.begin()->first);
    // A class-level method runs with no object.
    EXPECT_EQ(evalNumber(classMethod(counterClass, "who", nullptr)), 0);
    // The statement form drops the result.
    run(named(opNode(OpMethodCall, var(x), num(8)), "add"));
    Node* classStatement = classMethod(counterClass, "who", nullptr);
    // The two forms have the same tree and differ in the opcode alone, so the expression node is
    // turned into the statement form here.
    classStatement->op = OpClassMethodCall;
    run(classStatement);
    EXPECT_EQ(evalNumber(method(var(x), "value", nullptr)), 50);
    // Inherited and own methods of a subclass object.
    Symbol* y = global("y");
    // "twice" is tbig's own method and "add" comes from tcounter; both work on the same native
    // value, 3, giving 6 and then 4.
    run(assign(y, newObject(OpNew, bigClass, num(3))));
    EXPECT_EQ(evalNumber(method(var(y), "twice", nullptr)), 6);
    EXPECT_EQ(evalNumber(method(var(y), "add", num(1))), 4);
    EXPECT_EQ(evalText(method(var(x), "join", str("a||b"))), "<a><><b>");
    EXPECT_EQ(createTos, 0);
}

// A refused call evaluates to 0 and leaves no object behind. The last row is the control: tplain
// accepts no arguments, so it succeeds and gets firstHandle + 1, the handle after the one held by
// x.
TEST_F(Classes, ArgumentCountsAndMissingMethodsCallNothing) {
    Symbol* x = global("x");
    run(assign(x, newObject(OpNew, counterClass, nullptr)));
    struct Case {
        Node* call;
        const char* message;
    } cases[] = {
        {method(var(x), "value", list({num(1), num(2)})), "Method tcounter.value expected 0 args, not 2 args"},
        {method(var(x), "add", nullptr), "Method tcounter.add expected 1 args, not 0 args"},
        {newObject(OpNew, counterClass, list({num(1), num(2)})), "Method tcounter.new expected 0 to 1 args, not 2 args"},
        {method(var(x), "nosuch", num(1)), "Can't find method tcounter.nosuch"},
        {classMethod(bigClass, "nosuch", nullptr), "Can't find method tbig.nosuch"},
        {newObject(OpNew, plainClass, nullptr), ""},
    };
    int before = liveObjects();
    for (const Case& c : cases) {
        Reports reports;
        EXPECT_EQ(evalNumber(c.call), c.message[0] ? 0 : firstHandle + 1) << c.message;
        if (c.message[0]) EXPECT_EQ(count(reports.text(), c.message), 1) << reports.text();
    }
    EXPECT_EQ(routineCalls, 0);
    // Exactly one more object, from the last row; the refused tcounter.new with two arguments
    // created none.
    EXPECT_EQ(liveObjects(), before + 1);
    EXPECT_EQ(createTos, 0);
}

TEST_F(Classes, PopPointerChecksTheClass) {
    int counter = make(counterClass, 10);
    int big = make(bigClass, 5);
    int plain = make(plainClass, 1);
    int pCounter = getObject(counter), pBig = getObject(big);
    // An object passes for its own class and for a super class, but not the other way round: tbig
    // is accepted as tcounter, tcounter is refused as tbig. Handle 0 passes for any class as
    // pointer 0, without a report.
    struct Case {
        Number handle;
        int klass;
        int pointer;
        const char* message;
    } cases[] = {
        {(Number)counter, counterClass, pCounter, ""},
        {(Number)big, counterClass, pBig, ""},
        {(Number)big, bigClass, pBig, ""},
        {0, bigClass, 0, ""},
        {(Number)counter, bigClass, 0, "popPointer: expected tbig, not tcounter"},
        {(Number)plain, counterClass, 0, "popPointer: expected tcounter, not tplain"},
        {7.5, counterClass, 0, "getObject: 7.500000 is not a valid handle"},
    };
    for (const Case& c : cases) {
        Reports reports;
        pushNumber(c.handle);
        EXPECT_EQ(popPointer(c.klass), c.pointer) << c.message;
        // The handle is popped even when it is refused, so a failed check does not leave the stack
        // uneven.
        EXPECT_EQ(tos, 0);
        if (c.message[0])
            EXPECT_EQ(count(reports.text(), c.message), 1) << reports.text();
        else
            EXPECT_EQ(reports.text(), "");
    }
    // From the language: a subclass object is accepted where its super class is.
    Symbol* a = global("a");
    run(assign(a, num(counter)));
    EXPECT_EQ(evalNumber(method(var(a), "absorb", num(big))), 15);
}

TEST_F(Classes, StringLists) {
    // The number of items is one more than the number of separators, so an empty text gives a
    // single empty item and "|x|" gives three.
    struct Case {
        const char* text;
        std::vector<std::string> items;
    } cases[] = {
        {"a|b|c", {"a", "b", "c"}}, {"", {""}}, {"|x|", {"", "x", ""}}, {"one", {"one"}},
    };
    for (const Case& c : cases) {
        pushStringCopy(c.text);
        char** list = popStringList();
        std::vector<std::string> got;
        for (char** p = list; *p; p++) got.push_back(*p);
        freeStringList(list);
        EXPECT_EQ(got, c.items) << c.text;
        EXPECT_EQ(tos, 0);
    }
}

TEST_F(Classes, DestructorsRunOnceAndFreeTheHandle) {
    int a = make(counterClass, 1);
    int b = make(counterClass, 2);
    // Read before the deletions, because a freed handle no longer leads to its pointer.
    int pa = getObject(a), pb = getObject(b);
    run(opNode(OpDelete, num(a), nullptr));
    run(opNode(OpDestroy, num(b), nullptr));
    EXPECT_EQ(events, (std::vector<std::string>{event("del", pa), event("dtor", pb)}));
    EXPECT_EQ(objectList[a], nullptr);
    EXPECT_EQ(objectList[b], nullptr);
    // Again: reported, nothing called.
    Reports reports;
    run(opNode(OpDelete, num(a), nullptr));
    run(opNode(OpDestroy, num(b), nullptr));
    EXPECT_EQ(count(reports.text(), "is null (possibly destroyed)"), 2);
    // Still the two events from the first round: a handle already freed reaches no destructor
    // method.
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(Classes, DestructorReports) {
    // tplain has neither destructor method, so both opcodes are reported; 7 is neither of them.
    // Opcode 0 frees the handle quietly, which is what TearDown relies on.
    struct Case {
        int typeOf;
        const char* message;
    } cases[] = {
        {OpDelete, "runDestructor: can't find tplain.delete method"},
        {OpDestroy, "runDestructor: can't find tplain.destroy method"},
        {7, "runDestructor: bad opcode of 7"},
        {0, ""},
    };
    for (const Case& c : cases) {
        int h = make(plainClass, 0);
        Reports reports;
        runDestructor(h, c.typeOf);
        if (c.message[0])
            EXPECT_EQ(count(reports.text(), c.message), 1) << reports.text();
        else
            EXPECT_EQ(reports.text(), "");
        // The handle is free after the report all the same.
        EXPECT_EQ(objectList[h], nullptr) << c.typeOf;
    }
    // A delete method that deletes its own object runs once.
    int self = make(selfClass, 0);
    int ps = getObject(self);
    runDestructor(self, OpDelete);
    // The nested runDestructor made by selfDel must not enter the method again, so a single event
    // is expected.
    EXPECT_EQ(events, (std::vector<std::string>{event("del", ps)}));
    EXPECT_EQ(objectList[self], nullptr);
}

TEST_F(Classes, TemporariesAreDeletedWhenTheEnclosingCallCompletes) {
    // sub holder(): t = tcounter(5): alive = t.value(): end sub
    Symbol* holder = addSymbol(unique("holder").c_str(), nullptr, SYM_SUB);
    // returnVar creates t in the current scope, so the scope is set to the sub for this one
    // variable and cleared again before the global is made.
    currentScope = holder;
    Symbol* t = returnVar("t", SYM_VARIABLE, 1);
    currentScope = nullptr;
    Symbol* alive = global("alive");
    // The sub copies the value into a global, because t's object is gone once the call has
    // returned.
    holder->code = block({assign(t, newObject(OpNewTmp, counterClass, num(5))),
                          assign(alive, method(var(t), "value", nullptr))});
    run(symbolNode(OpFunctionCall, holder, nullptr, nullptr));
    copyStackItem(varStackPos(alive));
    EXPECT_EQ(popNumber(), 5);
    ASSERT_EQ(events.size(), 1u);
    // rfind with position 0 matches at the start or not at all, so this checks the prefix and
    // leaves the pointer number open.
    EXPECT_EQ(events[0].rfind("del ", 0), 0u);
    EXPECT_EQ(liveObjects(), 0);

    // A temporary used as a method's object lives until that call completes.
    EXPECT_EQ(evalNumber(method(newObject(OpNewTmp, counterClass, num(3)), "add", num(4))), 7);
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(liveObjects(), 0);

    // In the main program, outside any call, a temporary stays.
    Symbol* kept = global("kept");
    run(assign(kept, newObject(OpNewTmp, counterClass, num(9))));
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(evalNumber(method(var(kept), "value", nullptr)), 9);
    EXPECT_EQ(createTos, 0);
}

TEST_F(Classes, AnObjectThatTakesADeletedTemporarysHandleSurvivesTheFrame) {
    // sub reuse(): t = tcounter(1): delete t: n = new tcounter(2): end sub
    Symbol* reuse = addSymbol(unique("reuse").c_str(), nullptr, SYM_SUB);
    currentScope = reuse;
    Symbol* t = returnVar("t", SYM_VARIABLE, 1);
    currentScope = nullptr;
    Symbol* n = global("n");
    // The delete inside the sub frees t's handle and n's object takes the same one. If the
    // creation stack still listed that handle for the temporary, completing the call would delete
    // n's object as well.
    reuse->code = block({assign(t, newObject(OpNewTmp, counterClass, num(1))), opNode(OpDelete, var(t), nullptr),
                         assign(n, newObject(OpNew, counterClass, num(2)))});
    Reports reports;
    run(symbolNode(OpFunctionCall, reuse, nullptr, nullptr));
    EXPECT_EQ(reports.text(), "");
    // The one event is the explicit delete; a second would mean that the end of the frame deleted
    // something too.
    EXPECT_EQ(events.size(), 1u);
    copyStackItem(varStackPos(n));
    Number handle = popNumber();
    EXPECT_EQ(handle, firstHandle);
    EXPECT_EQ(evalNumber(method(var(n), "value", nullptr)), 2);
}

TEST_F(Classes, CreationStackLimit) {
    Reports reports;
    int pushed = 0;
    while (pushCreateStack(0)) ASSERT_LT(++pushed, CREATE_STACK_SIZE);
    // The bottom frame takes one of the places, so with a size of 256 there is room for 255
    // pushes.
    EXPECT_EQ(pushed, CREATE_STACK_SIZE - 1);
    EXPECT_EQ(createTos, CREATE_STACK_SIZE - 1);
    EXPECT_EQ(count(reports.text(), "pushCreateStack: limit of 256 exceeded"), 1);
    for (int i = 0; i < pushed; i++) clearCreateStack();
    EXPECT_EQ(createTos, 0);
    clearCreateStack(); // the bottom frame is never removed
    EXPECT_EQ(createTos, 0);

    // Method calls nested beyond the limit: the innermost are refused.
    Symbol* x = global("x");
    run(assign(x, newObject(OpNew, counterClass, num(0))));
    Node* tree = num(1);
    // Each pass makes the tree so far the argument of a new call, so a call's frame is still open
    // while its argument is evaluated and the frames pile up.
    for (int k = 0; k < 300; k++) tree = method(var(x), "add", tree);
    Reports nested;
    Number result = evalNumber(tree);
    // One report is enough for 300 nested calls: once the call at the limit is refused, those
    // inside it add no reports of their own.
    EXPECT_EQ(count(nested.text(), "pushCreateStack: limit of 256 exceeded"), 1);
    // The sum depends on where the nesting was cut off, so the test asks only for a usable number.
    EXPECT_TRUE(std::isfinite((double)result));
    EXPECT_EQ(createTos, 0);
}

TEST_F(Classes, ConstantHoldingAnObjectForANativePointer) {
    std::string name = unique("theobject");
    addConstPtr(name.c_str(), counterClass, 4242);
    Symbol* s = findSymbol(name.c_str(), nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->symboltype, SYM_CONSTANT);
    // A constant's value lives in the evaluator's stack array at its symbol's stackPos.
    Number handle = stack[s->stackPos].value.number;
    EXPECT_EQ(handle, firstHandle);
    EXPECT_EQ(getObject(handle), 4242);
    EXPECT_EQ(objectList[(int)handle]->classIndex, counterClass);
    // addConstPtr made the object without going through makeObject, so its native entry is added
    // by hand; otherwise current() would find nothing and value would answer -1.
    natives[4242] = {11, (int)handle};
    EXPECT_EQ(evalNumber(method(symbolNode(OpConstGet, s, nullptr, nullptr), "value", nullptr)), 11);
    // No class: the constant holds the null object.
    Reports reports;
    std::string none = unique("noobject");
    addConstPtr(none.c_str(), 0, 1);
    EXPECT_EQ(stack[findSymbol(none.c_str(), nullptr)->stackPos].value.number, 0);
    EXPECT_EQ(count(reports.text(), "addObject: 0 is not a class"), 1);
}

TEST_F(Classes, ProgramsCreateCallAndDeleteObjects) {
    std::string errors;
    // cls_a goes from 10 to 15 and 16. cls_b starts at 2, so it prints 4, then 5 after adding 3,
    // then 10. tcounter(3) and the cls_t of the sub are temporaries, and the last line calls a
    // method on an object already deleted to provoke an error.
    std::string out = runProgram("cls_a = new tcounter(10)\n"
                                 "print cls_a.add(5)\n"
                                 "cls_a.add(1)\n"
                                 "print cls_a.value()\n"
                                 "cls_b = new tbig(2)\n"
                                 "print cls_b.twice(); \" \"; cls_b.add(3); \" \"; cls_b.twice()\n"
                                 "print tcounter.who()\n"
                                 "print tcounter(3).add(4)\n"
                                 "print cls_a.join(\"x|y\")\n"
                                 "sub cls_scoped(n)\n"
                                 "    cls_t = tcounter(n)\n"
                                 "    print \"inside \"; cls_t.value()\n"
                                 "end sub\n"
                                 "cls_scoped(7)\n"
                                 "print \"after\"\n"
                                 "delete cls_a\n"
                                 "~cls_b()\n"
                                 "cls_a.value()\n",
                                 &errors);
    EXPECT_EQ(out, "15\n16\n4 5 10\n0\n7\n<x><y>\ninside 7\nafter\n");
    // Two temporaries deleted as their calls completed, then Delete and the
    // destructor call.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].rfind("del ", 0), 0u);
    EXPECT_EQ(events[1].rfind("del ", 0), 0u);
    EXPECT_EQ(events[2].rfind("del ", 0), 0u);
    EXPECT_EQ(events[3].rfind("dtor ", 0), 0u);
    EXPECT_EQ(count(errors, "is null (possibly destroyed)"), 1) << errors;
    // The bad last call is the one error in the run, so the statements before it are shown to have
    // raised none.
    EXPECT_EQ(count(errors, "Runtime error"), 1) << errors;
    EXPECT_EQ(liveObjects(), 0);
}

TEST_F(Classes, ProgramReportsOfMethodsAndArguments) {
    std::string errors;
    // Neither of the refused calls stops the program: both print 0. tbig.twice() does run, but
    // without an object, and gives -1. Deleting cls_d is reported for want of a method yet still
    // frees its handle, so absorb gets pointer 0 and leaves cls_c at 0.
    std::string out = runProgram("cls_c = new tcounter\n"
                                 "print cls_c.value(1)\n"
                                 "print cls_c.missing()\n"
                                 "print tbig.twice()\n"
                                 "cls_d = new tplain()\n"
                                 "delete cls_d\n"
                                 "print cls_c.absorb(cls_d)\n"
                                 "print \"end\"\n",
                                 &errors);
    EXPECT_EQ(out, "0\n0\n-1\n0\nend\n");
    struct {
        const char* message;
    } expected[] = {
        {"Method tcounter.value expected 0 args, not 1 args"},
        {"Can't find method tcounter.missing"},
        {"runDestructor: can't find tplain.delete method"},
        {"is null (possibly destroyed)"},
    };
    for (auto& e : expected) EXPECT_EQ(count(errors, e.message), 1) << e.message << "\n" << errors;
}

// Last: fills the class table for good, so it runs in a child process.
TEST_F(Classes, ClassLimit) {
    // The child process ends through _exit, so the filled table never reaches the other tests and
    // the exit code carries the verdict: 0 for success, 1 for a failed check, 2 if stderr could
    // not be redirected. Two limit reports are expected, one from the call that ends the loop and
    // one from "onemore", which must leave neither a class nor a symbol behind.
    EXPECT_EXIT(
        {
            // The death test holds stderr: the reports go to a file.
            if (!freopen("limit.err", "w", stderr)) _exit(2);
            int made = 0;
            while (addClass(0, unique("filler").c_str()) != 0 && made < MAX_CLASSES) made++;
            bool full = nextClass == MAX_CLASSES && addClass(0, "onemore") == 0 && findClass("onemore") == -1 &&
                        findSymbol("onemore", nullptr) == nullptr;
            fflush(stderr);
            std::ifstream in("limit.err");
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            _exit(full && count(text, "addClass: reached class limit of 256") == 2 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
