// Test helpers for code that answers the page: a script target that records what it is asked
// to evaluate, main-loop runners, and platform-log capture.
#pragma once

#include "core/runtime/Log.h"
#include "core/runtime/MainQueue.h"
#include "core/script/ScriptTarget.h"

#include <glib.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace oriole::testing {

class RecordingTarget : public ScriptTarget {
  public:
    void evaluateScript(const std::string& script) override {
        std::lock_guard lock(mutex_);
        scripts_.push_back(script);
        if (!isMainThread()) offMainThread_ = true;
    }
    std::vector<std::string> scripts() const {
        std::lock_guard lock(mutex_);
        return scripts_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return scripts_.size();
    }
    bool evaluatedOffMainThread() const {
        std::lock_guard lock(mutex_);
        return offMainThread_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> scripts_;
    bool offMainThread_ = false;
};

/// Runs the default main loop until `done` answers true or `timeoutMs` pass; answers `done()`.
inline bool runMainLoopUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    struct State {
        const std::function<bool()>* done;
        GMainLoop* loop;
        gint64 deadline;
    };
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    State state{&done, loop, g_get_monotonic_time() + gint64{timeoutMs} * 1000};
    const guint poll = g_timeout_add(
        1,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<State*>(data);
            if ((*s->done)() || g_get_monotonic_time() > s->deadline) g_main_loop_quit(s->loop);
            return G_SOURCE_CONTINUE;
        },
        &state);
    g_main_loop_run(loop);
    g_source_remove(poll);
    g_main_loop_unref(loop);
    return done();
}

/// Runs the default main loop for `ms` milliseconds.
inline void runMainLoopFor(int ms) {
    const gint64 end = g_get_monotonic_time() + gint64{ms} * 1000;
    runMainLoopUntil([end] { return g_get_monotonic_time() >= end; }, ms + 1000);
}

/// Captures platform-log lines while it lives.
class LogCapture {
  public:
    LogCapture() {
        log::setCaptureForTesting([this](log::Level, const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { log::setCaptureForTesting({}); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool contains(const std::string& text) const {
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace oriole::testing
