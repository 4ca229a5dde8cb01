/*
 * Serves the Objective-C runtime entry points, and the few Foundation and AppKit messages that
 * compiled Objective-C++ sends, from in-process C++ objects. objc_msgSend saves the argument
 * registers and asks tessaryFakeObjcLookup for the method whose receiver kind, class name and
 * selector name match the message, then jumps to it. Objects are reference counted by hand. The
 * live set in the shared State turns a retain, release or message aimed at a destroyed object into
 * a recorded fault instead of a touch of freed memory. Autorelease pools form a stack that is
 * released on pop. Tests script the running applications, the frontmost one and whether activation
 * succeeds, then read back calls, faults and the live count.
 */
#include "fake_app_kit.h"
#include "strict_utf8.h"

#include <unistd.h>
#include <unwind.h>

#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <utility>

namespace fake_app_kit {
namespace {

// Together with the class name, this selects the row of kMethods. classObject marks the three
// static class objects, which retain and release ignore.
enum class Kind { classObject,
                  string,
                  array,
                  application,
                  workspace };

// count starts at 1, the creator's reference. name must equal Method::receiver for any message to
// find its method.
struct Object {
    Object(Kind k, std::string_view n) : kind(k), name(n) {}
    virtual ~Object() = default;
    Kind kind;
    std::string_view name;  // the class's name
    long count = 1;
};

struct StringObject : Object {
    StringObject() : Object(Kind::string, "NSString") {}
    std::string bytes;
};

// destroy releases each item, so an array that reaches zero also drops one reference from every
// application it lists.
struct ArrayObject : Object {
    ArrayObject() : Object(Kind::array, "NSArray") {}
    std::vector<Object*> items;  // one reference each
};

struct ApplicationObject : Object {
    explicit ApplicationObject(pid_t id) : Object(Kind::application, "NSRunningApplication"), pid(id) {}
    pid_t pid;
};

// live holds each object from born until destroy. pools is the autorelease stack, and its depth is
// the token that objc_autoreleasePoolPush returns. running maps a bundle identifier to the pids
// that runningApplicationsWithBundleIdentifier: lists. calls and faults are the log the checks
// compare.
struct State {
    std::set<const Object*> live;
    std::vector<std::vector<Object*>> pools;
    std::map<std::string, std::vector<pid_t>> running;
    std::optional<pid_t> frontmost;
    bool activationAllowed = true;
    std::vector<std::string> calls;
    std::vector<std::string> faults;
};

// A function-local static, built on first use and shared by every function here.
State& state() {
    static State instance;
    return instance;
}

void fault(const std::string& what) { state().faults.push_back(what); }
void call(const std::string& what) { state().calls.push_back(what); }

// Class objects live for the whole process and take no part in reference counting.
Object stringClass{Kind::classObject, "NSString"};
Object runningApplicationClass{Kind::classObject, "NSRunningApplication"};
Object workspaceClass{Kind::classObject, "NSWorkspace"};

// Every heap object passes through here, which is how alive later recognizes it.
template <typename T>
T* born(T* object) {
    state().live.insert(object);
    return object;
}

// Class objects count as alive without being in the set, because they are never born.
bool alive(const Object* object) { return object->kind == Kind::classObject || state().live.count(object) != 0; }

void release(Object* object);

// The object leaves the live set before its items are released. For example, an array holding two
// applications of count 1 destroys both of them.
void destroy(Object* object) {
    state().live.erase(object);
    if (object->kind == Kind::array) {
        for (Object* item : static_cast<ArrayObject*>(object)->items) release(item);
    }
    delete object;
}

// A dead object logs a fault and is not decremented, so a second release is recorded rather than
// freeing twice.
void release(Object* object) {
    if (object == nullptr || object->kind == Kind::classObject) return;
    if (!alive(object)) return fault("release of an object that is gone");
    if (--object->count == 0) destroy(object);
}

// Retaining a dead object logs a fault and returns the pointer unchanged with no count change.
Object* retain(Object* object) {
    if (object == nullptr || object->kind == Kind::classObject) return object;
    if (!alive(object)) {
        fault("retain of an object that is gone");
        return object;
    }
    ++object->count;
    return object;
}

// Hands the caller's reference to the innermost pool: the object is returned unowned.
Object* autoreleased(Object* object) {
    // With no pool, the object is never queued, so it keeps its reference and stays in the live
    // count.
    if (state().pools.empty()) {
        fault(std::string(object->name) + " autoreleased outside any pool");
        return object;
    }
    state().pools.back().push_back(object);
    return object;
}

// The decoded code points go to a throwaway buffer; only the success flag is used.
bool validUtf8(std::string_view bytes) {
    std::u32string ignored;
    return fake_strings::decodeStrictUtf8(bytes, ignored);
}

// The methods, as the messages reach them: receiver, selector, arguments.
using Sel = const void*;
constexpr unsigned long kUtf8Encoding = 4;  // NSUTF8StringEncoding

// This is returned for a nil receiver, a destroyed receiver and an unknown selector, so the caller
// reads 0, nil or false.
std::uintptr_t answerZero(Object*, Sel) { return 0; }

// +[NSString alloc]: one reference for the caller.
Object* stringAlloc(Object*, Sel) { return born(new StringObject); }

// -[NSString initWithBytes:length:encoding:]: consumes the receiver; nil for bytes that are not
// valid in the encoding.
Object* stringInit(Object* self, Sel, const void* bytes, unsigned long length, unsigned long encoding) {
    // A wrong encoding is logged, but the bytes are still checked as UTF-8.
    if (encoding != kUtf8Encoding) fault("NSString init: not UTF-8");
    const std::string_view text(static_cast<const char*>(bytes), length);
    if (!validUtf8(text)) {
        // Init consumes the alloc reference. On invalid bytes that reference is dropped here, so
        // alloc (count 1) followed by a failed init leaves nothing live, and the caller gets nil.
        release(self);
        return nullptr;
    }
    static_cast<StringObject*>(self)->bytes = std::string(text);
    return self;
}

// +[NSRunningApplication runningApplicationsWithBundleIdentifier:]: an autoreleased array.
Object* runningApplications(Object*, Sel, Object* identifier) {
    // Nil or a non-string identifier answers nil without logging a call.
    if (identifier == nullptr || identifier->kind != Kind::string) {
        fault("runningApplicationsWithBundleIdentifier: not a string");
        return nullptr;
    }
    const std::string& bundle = static_cast<StringObject*>(identifier)->bytes;
    call("running applications " + bundle);
    // The array and each application are born with count 1. The array owns the applications, and
    // the pool owns the array, so popping the pool destroys all of them.
    auto* list = born(new ArrayObject);
    if (const auto found = state().running.find(bundle); found != state().running.end()) {
        for (const pid_t pid : found->second) list->items.push_back(born(new ApplicationObject(pid)));
    }
    return autoreleased(list);
}

unsigned long arrayCount(Object* self, Sel) { return static_cast<ArrayObject*>(self)->items.size(); }

// -[NSArray objectAtIndex:]: unowned; the array keeps its reference.
Object* arrayAt(Object* self, Sel, unsigned long index) {
    const auto& items = static_cast<ArrayObject*>(self)->items;
    // An index past the end logs a fault and answers nil rather than reading out of bounds.
    if (index >= items.size()) {
        fault("objectAtIndex: beyond the array");
        return nullptr;
    }
    return items[index];
}

pid_t processIdentifier(Object* self, Sel) {
    const pid_t pid = static_cast<ApplicationObject*>(self)->pid;
    call("processIdentifier of " + std::to_string(pid));
    return pid;
}

// The call is logged with pid and options. The result is the scripted activationAllowed, whatever
// the options.
bool activateWithOptions(Object* self, Sel, unsigned long options) {
    call("activate " + std::to_string(static_cast<ApplicationObject*>(self)->pid) + " activateWithOptions: " +
         std::to_string(options));
    return state().activationAllowed;
}

// The giver is logged as "?" when from is nil or not an application, for example when no frontmost
// application was found.
bool activateFromApplication(Object* self, Sel, Object* from, unsigned long options) {
    const std::string giver =
        from != nullptr && from->kind == Kind::application ? std::to_string(static_cast<ApplicationObject*>(from)->pid) : "?";
    call("activate " + std::to_string(static_cast<ApplicationObject*>(self)->pid) + " activateFromApplication: " + giver +
         " options: " + std::to_string(options));
    return state().activationAllowed;
}

// +[NSWorkspace sharedWorkspace]: unowned.
Object* sharedWorkspace(Object*, Sel) { return autoreleased(born(new Object(Kind::workspace, "NSWorkspace"))); }

// -[NSWorkspace frontmostApplication]: unowned, or nil.
Object* frontmostApplication(Object*, Sel) {
    // Each call makes a new autoreleased application object, so two calls return two distinct
    // objects with the same pid.
    call("frontmost application");
    if (!state().frontmost) return nullptr;
    return autoreleased(born(new ApplicationObject(*state().frontmost)));
}

// A row matches only when kind, class name and selector all agree. implementation is typeless so
// that methods of different signatures share one table.
struct Method {
    Kind kind;
    std::string_view receiver;
    std::string_view selector;
    void* implementation;
};

// The function's real signature is restored by the call site, because objc_msgSend jumps with the
// original argument registers intact.
template <typename F>
void* implementationOf(F* function) {
    return reinterpret_cast<void*>(function);
}

const Method kMethods[] = {
    {Kind::classObject, "NSString", "alloc", implementationOf(stringAlloc)},
    {Kind::string, "NSString", "initWithBytes:length:encoding:", implementationOf(stringInit)},
    {Kind::classObject, "NSRunningApplication", "runningApplicationsWithBundleIdentifier:", implementationOf(runningApplications)},
    {Kind::array, "NSArray", "count", implementationOf(arrayCount)},
    {Kind::array, "NSArray", "objectAtIndex:", implementationOf(arrayAt)},
    {Kind::application, "NSRunningApplication", "processIdentifier", implementationOf(processIdentifier)},
    {Kind::application, "NSRunningApplication", "activateWithOptions:", implementationOf(activateWithOptions)},
    {Kind::application, "NSRunningApplication", "activateFromApplication:options:", implementationOf(activateFromApplication)},
    {Kind::classObject, "NSWorkspace", "sharedWorkspace", implementationOf(sharedWorkspace)},
    {Kind::workspace, "NSWorkspace", "frontmostApplication", implementationOf(frontmostApplication)},
};

}  // namespace

// Scripted answers and logs are cleared. The live set and the pools are kept, so liveObjects still
// counts objects that have not been released.
void reset() {
    State& s = state();
    s.running.clear();
    s.frontmost.reset();
    s.activationAllowed = true;
    s.calls.clear();
    s.faults.clear();
}

// This replaces the whole list for that bundle; an empty vector makes the bundle report no running
// applications.
void setRunning(const std::string& bundleIdentifier, std::vector<pid_t> processIds) {
    state().running[bundleIdentifier] = std::move(processIds);
}

void setFrontmost(std::optional<pid_t> processId) { state().frontmost = processId; }
void setActivationAllowed(bool allowed) { state().activationAllowed = allowed; }

std::vector<std::string> calls() { return state().calls; }
std::vector<std::string> faults() { return state().faults; }
std::size_t liveObjects() { return state().live.size(); }

}  // namespace fake_app_kit

using fake_app_kit::Object;

// The class references that compiled Objective-C loads its class receivers from.
extern "C" {
// The assembler label gives each pointer the symbol name that compiled class references load from,
// so the class receivers are these static objects.
void* nsStringClassReference __asm__("._OBJC_REF_CLASS_NSString") = &fake_app_kit::stringClass;
void* nsRunningApplicationClassReference __asm__("._OBJC_REF_CLASS_NSRunningApplication") =
    &fake_app_kit::runningApplicationClass;
void* nsWorkspaceClassReference __asm__("._OBJC_REF_CLASS_NSWorkspace") = &fake_app_kit::workspaceClass;
}

extern "C" {

// What objc_msgSend jumps to. A selector is, before any runtime registers it, the address of
// its name and type encoding as clang emits them: the name comes first.
void* tessaryFakeObjcLookup(Object* receiver, const char* const* selector) {
    using namespace fake_app_kit;
    // Messages to nil answer zero, as in the Objective-C runtime.
    if (receiver == nullptr) return implementationOf(answerZero);  // a message to nil answers zero
    // The selector points at its name string first, so selector[0] is the selector's name.
    const std::string_view name = selector[0];
    if (!alive(receiver)) {
        fault(std::string(name) + " sent to an object that is gone");
        return implementationOf(answerZero);
    }
    for (const Method& method : kMethods) {
        // A linear scan of ten rows; the first full match wins.
        if (method.kind == receiver->kind && method.receiver == receiver->name && method.selector == name) {
            return method.implementation;
        }
    }
    // For example, sending "length" to the NSString class logs "NSString class does not answer
    // length".
    fault(std::string(receiver->name) + (receiver->kind == Kind::classObject ? " class" : "") +
          " does not answer " + std::string(name));
    return implementationOf(answerZero);
}

// Loading registers nothing: selectors are looked up by name, classes through the references
// above.
void __objc_load(void*) {}

Object* objc_retain(Object* object) { return fake_app_kit::retain(object); }
void objc_release(Object* object) { fake_app_kit::release(object); }
// This only retains: the pool keeps its own reference, so the object survives until both the
// caller has released it and the pool has been popped.
Object* objc_retainAutoreleasedReturnValue(Object* object) { return fake_app_kit::retain(object); }

// The new value is retained before the old one is released, so storing the object already held
// cannot destroy it in between.
void objc_storeStrong(Object** location, Object* value) {
    fake_app_kit::retain(value);
    Object* old = *location;
    *location = value;
    fake_app_kit::release(old);
}

// The token is the depth after the push, 1 for the first pool, so 0 is never a valid token.
void* objc_autoreleasePoolPush() {
    auto& pools = fake_app_kit::state().pools;
    pools.emplace_back();
    return reinterpret_cast<void*>(pools.size());
}

void objc_autoreleasePoolPop(void* token) {
    auto& pools = fake_app_kit::state().pools;
    const auto depth = reinterpret_cast<std::uintptr_t>(token);
    // A token of 0, or one deeper than the stack, logs a fault and pops nothing.
    if (depth == 0 || depth > pools.size()) return fake_app_kit::fault("a pool popped that was not pushed");
    // Every pool at or above the token's depth is popped. With three pools and token 2, pools 3
    // and then 2 are released.
    while (pools.size() >= depth) {
        // Each pool is moved out and removed from the stack before its objects are released.
        std::vector<Object*> held = std::move(pools.back());
        pools.pop_back();
        for (Object* object : held) fake_app_kit::release(object);
    }
}

// Unwinding through Objective-C++ frames is C++ unwinding here.
_Unwind_Reason_Code __gxx_personality_v0(int, _Unwind_Action, _Unwind_Exception_Class, _Unwind_Exception*,
                                         _Unwind_Context*);
// Objective-C++ frames are unwound by the C++ personality routine, with every argument passed
// through unchanged.
_Unwind_Reason_Code __gnustep_objcxx_personality_v0(int version, _Unwind_Action actions,
                                                    _Unwind_Exception_Class exceptionClass,
                                                    _Unwind_Exception* exception, _Unwind_Context* context) {
    return __gxx_personality_v0(version, actions, exceptionClass, exception, context);
}

// The wait is logged and returns at once, so a retry loop costs no real time and its delays can be
// checked.
int usleep(useconds_t microseconds) {
    fake_app_kit::call("usleep " + std::to_string(microseconds));
    return 0;
}

}  // extern "C"

// objc_msgSend keeps the receiver, the selector and every argument register, asks the lookup
// for the method and jumps to it, so the method sees the message exactly as it was sent.
#if defined(__x86_64__)
__asm__(R"(
    .pushsection .text
    .globl objc_msgSend
    .type objc_msgSend, @function
objc_msgSend:
    push %rdi
    push %rsi
    push %rdx
    push %rcx
    push %r8
    push %r9
    sub $8, %rsp
    call tessaryFakeObjcLookup@PLT
    add $8, %rsp
    pop %r9
    pop %r8
    pop %rcx
    pop %rdx
    pop %rsi
    pop %rdi
    jmp *%rax
    .size objc_msgSend, .-objc_msgSend
    .popsection
)");
#elif defined(__aarch64__)
// The frame saves x0 to x7 and x8, the indirect result register, in 96 bytes. The lookup's answer
// goes to x16, a scratch register, before the arguments are restored and the branch is taken.
__asm__(R"(
    .pushsection .text
    .globl objc_msgSend
    .type objc_msgSend, %function
objc_msgSend:
    stp x29, x30, [sp, #-96]!
    mov x29, sp
    stp x0, x1, [sp, #16]
    stp x2, x3, [sp, #32]
    stp x4, x5, [sp, #48]
    stp x6, x7, [sp, #64]
    str x8, [sp, #80]
    bl tessaryFakeObjcLookup
    mov x16, x0
    ldp x0, x1, [sp, #16]
    ldp x2, x3, [sp, #32]
    ldp x4, x5, [sp, #48]
    ldp x6, x7, [sp, #64]
    ldr x8, [sp, #80]
    ldp x29, x30, [sp], #96
    br x16
    .size objc_msgSend, .-objc_msgSend
    .popsection
)");
#else
#error "objc_msgSend of the stand-in is written for x86-64 and AArch64 only"
#endif
