/*
 * Oriole plug-in interface, version 1.
 *
 * A plug-in bundle is a folder <Name>.bundle/ inside the application bundle's Contents folder
 * (by convention Contents/PlugIns/<Name>.bundle/) that holds the shared library <Name>.so.
 * The page runs it with oriole.window.execTask; docs/plugins.md describes the whole contract.
 *
 * The library exports one function, oriole_plugin_class(), which answers a class by name. A
 * class is a table of optional entry points; a missing entry point (NULL) is skipped by the
 * shell as if the class did not implement that operation. The shell calls entry points on its
 * main thread, one at a time, in this order for each execTask:
 *
 *   setMyDelegate, setMyPassback, setMyLifecycle, setMySelfBundlePath,
 *   then runWithArgv (no `callMethod` given) or callMethodWithArgv (a `callMethod` given).
 *
 * Values cross as UTF-8 JSON text (any JSON value, including a bare string or number); plain
 * texts (the lifecycle tag, the bundle path, a method name) cross as UTF-8 C strings. Every
 * pointer the shell passes is borrowed for the length of the call unless stated otherwise:
 * copy what you keep.
 *
 * Exceptions. An entry point that fails "raises": it may describe the failure with
 * call->raise() and returns ORIOLE_RAISED. The shell treats the kinds differently: a raising
 * setter stops the remaining setters, a raising callMethodWithArgv is ignored, and a raising
 * runWithArgv ends the whole application (exit status 3912, seen by a parent as 3912 & 0xff).
 * C++ plug-ins must not let a C++ exception leave an entry point: catch it and raise instead.
 */
#ifndef ORIOLE_PLUGIN_H
#define ORIOLE_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface; a class table of another version is refused. */
#define ORIOLE_PLUGIN_ABI_VERSION 1u

/* The name of the one function a plug-in library exports (see oriole_plugin_class below). */
#define ORIOLE_PLUGIN_CLASS_SYMBOL "oriole_plugin_class"

/* What an entry point answers: ORIOLE_RETURNED when it returned normally, ORIOLE_RAISED when
 * it raised an exception (any other value counts as raised too). */
typedef int OrioleStatus;
enum { ORIOLE_RETURNED = 0, ORIOLE_RAISED = 1 };

/*
 * The delegate: the page's window, through which a plug-in reports results later. It is
 * handed to setMyDelegate and stays valid for the life of the process, so a plug-in may keep
 * the pointer and use it from any thread at any time. Reports made after the page's window
 * has gone are dropped.
 */
typedef struct OrioleDelegate OrioleDelegate;
struct OrioleDelegate {
    /*
     * Calls the page's script function named `callback` (a global function name or any script
     * expression that yields a function; usually the passBack value the page gave) with one
     * argument, the JSON value `infoJson`. `reporter` names the reporting class (for the log).
     * An empty or NULL callback calls nothing; infoJson NULL is null; infoJson that is not
     * JSON text is refused and logged. Returns at once; from a thread other than the main
     * thread the call is queued, and queued calls reach the page in the order made.
     */
    void (*didPassBackInfo)(const OrioleDelegate* delegate, const char* reporter,
                            const char* infoJson, const char* callback);
    /* The shell's own; do not touch. */
    void* host;
};

/*
 * The call in progress: valid only during one entry point call, on the thread that made it.
 */
typedef struct OrioleCall OrioleCall;
struct OrioleCall {
    /*
     * runWithArgv only: the value the entry point returns, as JSON text (copied). The last
     * one given wins; NULL, or never calling this, returns nothing. Text that is not JSON is
     * logged and counts as nothing.
     */
    void (*returnValue)(OrioleCall* call, const char* json);
    /*
     * Describes the exception the entry point is raising (copied; both may be NULL). Raising
     * is the ORIOLE_RAISED answer; this only adds words to the shell's log.
     */
    void (*raise)(OrioleCall* call, const char* name, const char* reason);
    /* The shell's own; do not touch. */
    void* host;
};

/*
 * A class: its entry points, each optional (NULL when the class does not implement it). The
 * shell reads only the fields that lie within `size`, so a table from an older header with
 * fewer fields still works.
 */
typedef struct OriolePluginClass {
    /* ORIOLE_PLUGIN_ABI_VERSION. */
    uint32_t abiVersion;
    /* sizeof(OriolePluginClass) as the plug-in was built. */
    uint32_t size;

    /* setMyDelegate: the page window's delegate (kept valid by the shell, see above). */
    OrioleStatus (*setMyDelegate)(OrioleCall* call, const OrioleDelegate* delegate);
    /* setMyPassback: the page's `passBack` value, JSON text ("\"\"" when the page gave none). */
    OrioleStatus (*setMyPassback)(OrioleCall* call, const char* passBackJson);
    /* setMyLifecycle: the fixed tag "DodivoDizuDOV". */
    OrioleStatus (*setMyLifecycle)(OrioleCall* call, const char* lifecycle);
    /* setMySelfBundlePath: the full path of the bundle folder, as the page named it. */
    OrioleStatus (*setMySelfBundlePath)(OrioleCall* call, const char* bundlePath);
    /*
     * runWithArgv: the entry point. argvJson is the page's `arguments` as JSON text, or NULL
     * when the page gave none. Its value, given with call->returnValue, goes back to the page.
     */
    OrioleStatus (*runWithArgv)(OrioleCall* call, const char* argvJson);
    /*
     * callMethod:WithArgv: the method dispatcher, used instead of runWithArgv when the page
     * names a `callMethod`. Whatever it returns or raises is ignored; results reach the page
     * through the delegate.
     */
    OrioleStatus (*callMethodWithArgv)(OrioleCall* call, const char* method, const char* argvJson);
} OriolePluginClass;

/*
 * Exported by every plug-in library: the class named `name`, or NULL when the library has no
 * class of that name. The table must stay valid for the life of the process (a static table
 * is usual). Called on the main thread.
 */
#if defined(__GNUC__)
__attribute__((visibility("default")))
#endif
const OriolePluginClass*
oriole_plugin_class(const char* name);

typedef const OriolePluginClass* (*OriolePluginClassFunction)(const char* name);

#ifdef __cplusplus
}
#endif

#endif /* ORIOLE_PLUGIN_H */
