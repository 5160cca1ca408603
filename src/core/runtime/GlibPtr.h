// Ownership helpers for GLib and GObject resources.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <utility>

namespace oriole {

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
struct GObjectDeleter {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
struct GErrorDeleter {
    void operator()(GError* e) const {
        if (e) g_error_free(e);
    }
};
struct GStrvDeleter {
    void operator()(gchar** v) const { g_strfreev(v); }
};
struct GBytesDeleter {
    void operator()(GBytes* b) const {
        if (b) g_bytes_unref(b);
    }
};
struct GVariantDeleter {
    void operator()(GVariant* v) const {
        if (v) g_variant_unref(v);
    }
};
struct GKeyFileDeleter {
    void operator()(GKeyFile* k) const {
        if (k) g_key_file_unref(k);
    }
};

struct GChecksumDeleter {
    void operator()(GChecksum* c) const {
        if (c) g_checksum_free(c);
    }
};

struct GListDeleter {
    void operator()(GList* l) const { g_list_free(l); }
};
struct GDateTimeDeleter {
    void operator()(GDateTime* d) const {
        if (d) g_date_time_unref(d);
    }
};
struct GMainContextDeleter {
    void operator()(GMainContext* c) const {
        if (c) g_main_context_unref(c);
    }
};
struct GMainLoopDeleter {
    void operator()(GMainLoop* l) const {
        if (l) g_main_loop_unref(l);
    }
};
struct GSourceDeleter {
    void operator()(GSource* s) const {
        if (s) g_source_unref(s);
    }
};
struct GMappedFileDeleter {
    void operator()(GMappedFile* f) const {
        if (f) g_mapped_file_unref(f);
    }
};
struct GUriDeleter {
    void operator()(GUri* u) const {
        if (u) g_uri_unref(u);
    }
};

/// A g_malloc'ed C string.
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GStrvPtr = std::unique_ptr<gchar*, GStrvDeleter>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantDeleter>;
using GKeyFilePtr = std::unique_ptr<GKeyFile, GKeyFileDeleter>;
using GDateTimePtr = std::unique_ptr<GDateTime, GDateTimeDeleter>;
using GMainContextPtr = std::unique_ptr<GMainContext, GMainContextDeleter>;
using GMainLoopPtr = std::unique_ptr<GMainLoop, GMainLoopDeleter>;
using GSourcePtr = std::unique_ptr<GSource, GSourceDeleter>;
using GMappedFilePtr = std::unique_ptr<GMappedFile, GMappedFileDeleter>;
using GChecksumPtr = std::unique_ptr<GChecksum, GChecksumDeleter>;
using GUriPtr = std::unique_ptr<GUri, GUriDeleter>;
/// A GList whose elements are borrowed (only the list cells are freed).
using GListPtr = std::unique_ptr<GList, GListDeleter>;

/// A strong reference to a GObject; adopts the reference it is given.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

/// Takes an extra reference and wraps it (for borrowed objects that must be kept).
template <typename T>
GObjectPtr<T> retain(T* object) {
    return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

/// Copies an owned C string into std::string and frees it.
inline std::string takeString(gchar* s) {
    GCharPtr owned(s);
    return owned ? std::string(owned.get()) : std::string();
}

/// A signal handler that is disconnected when this goes (if the instance still lives), so a
/// callback never reaches an object that is gone. Connect with `connectSignal`.
class SignalConnection {
  public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : id_(id) {
        g_weak_ref_init(&instance_, instance);
    }
    SignalConnection(SignalConnection&& other) noexcept : id_(std::exchange(other.id_, 0)) {
        g_weak_ref_init(&instance_, nullptr);
        if (id_) {
            GObjectPtr<GObject> instance(static_cast<GObject*>(g_weak_ref_get(&other.instance_)));
            g_weak_ref_set(&instance_, instance.get());
        }
    }
    SignalConnection& operator=(SignalConnection&&) = delete;
    SignalConnection(const SignalConnection&) = delete;
    ~SignalConnection() {
        if (id_) {
            GObjectPtr<GObject> instance(static_cast<GObject*>(g_weak_ref_get(&instance_)));
            if (instance && g_signal_handler_is_connected(instance.get(), id_))
                g_signal_handler_disconnect(instance.get(), id_);
        }
        g_weak_ref_clear(&instance_);
    }

  private:
    GWeakRef instance_{};
    gulong id_ = 0;
};

inline SignalConnection connectSignal(gpointer instance, const char* signal, GCallback callback,
                                      gpointer data) {
    return SignalConnection(instance, g_signal_connect(instance, signal, callback, data));
}

/// Out-parameter adaptor: `fn(..., GErrorOut(err))` fills a GErrorPtr.
class GErrorOut {
  public:
    explicit GErrorOut(GErrorPtr& target) : target_(target) {}
    ~GErrorOut() { target_.reset(raw_); }
    operator GError**() { return &raw_; }

  private:
    GErrorPtr& target_;
    GError* raw_ = nullptr;
};

}  // namespace oriole
