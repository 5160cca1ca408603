// The window member's file operations: copy, move and remove files and directories, create a
// directory or an empty file, search a tree for names, describe an item, save a picture of
// the screen, show items in the file manager and open a file with its default application.
// Each takes one options object (or its JSON text) and answers its `callback` with one object; some
// also return a value. Paths are expanded (macros, then a URL prefix) where the operation says.
#pragma once

#include "bridge/BridgeObject.h"
#include "core/script/ScriptTarget.h"

#include <memory>
#include <string>

namespace oriole {
class Utils;
}

namespace oriole::bridge {

class Window;

class WindowFiles {
  public:
    using Owner = Window;
    static WindowFiles& of(Window& window);
    /// Adds the file operations to the window's class.
    static void addOperations(BridgeClass& cls);

    WindowFiles(std::weak_ptr<ScriptTarget> webView, Utils& utils)
        : webView_(std::move(webView)), utils_(utils) {}

    // `src` expanded, `dest` used as given; answer {success, error}.
    void copyFile(const Options& options);
    void copyDir(const Options& options);
    void moveFile(const Options& options);
    void moveDir(const Options& options);
    // `path` expanded; answer {success, error}; returns whether nothing is left at the path.
    bool removeFile(const Options& options);
    bool removeDir(const Options& options);
    /// `path` expanded, `atts` optional (NSFilePosixPermissions is the one key used); answer
    /// {success}; returns whether this call made the directory.
    bool createDir(const Options& options);
    /// `path` expanded; answer {success}; returns whether a file is there afterwards.
    bool createEmptyFile(const Options& options);
    /// `dir` (the bundle when missing) and `fileName`, neither expanded; answer {success,
    /// files}; returns the answer's JSON text ("" after a failure).
    std::string findFile(const Options& options);
    /// `filePath` as given; answer {success, result: {fileSize}, isReadable, isWritable,
    /// isExecutable, isDeletable} or {success: false, error}.
    void getFileInfo(const Options& options);
    /// `filePath` expanded: a PNG of the primary display written there atomically; answer
    /// {success} and, when the picture was not written, {error}.
    void capture(const Options& options, CallContext& context);
    /// `filePath` (a text or a list of texts), each expanded; answer {success, error}.
    void revealInFinder(const Options& options, CallContext& context);
    /// `filePath` expanded; answer {success, error}. Script names previewFile and preveiwFile.
    void previewFile(const Options& options, CallContext& context);

  private:
    // The shared routines behind the file and directory variants ("file" or "dir").
    void __copyFileOrDir(const Options& options, const std::string& withProcessType);
    void __moveFileOrDir(const Options& options, const std::string& withProcessType);
    bool __removeFileOrDir(const Options& options, const std::string& withProcessType);

    void answer(const Options& options, const Value& answerObject) const;

    std::weak_ptr<ScriptTarget> webView_;
    Utils& utils_;
};

}  // namespace oriole::bridge
