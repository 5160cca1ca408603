// The window member's file operations: copy, move and remove files and directories, create a
// directory or an empty file, search a tree for names, describe an item, save a picture of
// the screen, show items in the file manager and open a file with its default application.
// Each takes one JSON text of options and answers its `callback` with one object; some also
// return a value. Paths are expanded (macros, then a URL prefix) where the operation says.
#pragma once

#include "bridge/BridgeObject.h"
#include "core/script/ScriptTarget.h"

#include <memory>
#include <string>

namespace oriole::bridge {

class Window;

class WindowFiles {
  public:
    using Owner = Window;
    static WindowFiles& of(Window& window);
    /// Adds the file operations to the window's class.
    static void addOperations(BridgeClass& cls);

    explicit WindowFiles(std::weak_ptr<ScriptTarget> webView) : webView_(std::move(webView)) {}

    // `src` expanded, `dest` used as given; answer {success, error}.
    void copyFile(const std::string& jsonText);
    void copyDir(const std::string& jsonText);
    void moveFile(const std::string& jsonText);
    void moveDir(const std::string& jsonText);
    // `path` expanded; answer {success, error}; returns whether nothing is left at the path.
    bool removeFile(const std::string& jsonText);
    bool removeDir(const std::string& jsonText);
    /// `path` expanded, `atts` optional (NSFilePosixPermissions is the one key used); answer
    /// {success}; returns whether this call made the directory.
    bool createDir(const std::string& jsonText);
    /// `path` expanded; answer {success}; returns whether a file is there afterwards.
    bool createEmptyFile(const std::string& jsonText);
    /// `dir` (the bundle when missing) and `fileName`, neither expanded; answer {success,
    /// files}; returns the answer's JSON text ("" after a failure).
    std::string findFile(const std::string& jsonText);
    /// `filePath` as given; answer {success, result: {fileSize}, isReadable, isWritable,
    /// isExecutable, isDeletable} or {success: false, error}.
    void getFileInfo(const std::string& jsonText);
    /// `filePath` expanded: a PNG of the primary display written there atomically; answer
    /// {success} and, when the picture was not written, {error}.
    void capture(const std::string& jsonText, CallContext& context);
    /// `filePath` (a text or a list of texts), each expanded; answer {success, error}.
    void revealInFinder(const std::string& jsonText, CallContext& context);
    /// `filePath` expanded; answer {success, error}. Script names previewFile and preveiwFile.
    void previewFile(const std::string& jsonText, CallContext& context);

  private:
    // The shared routines behind the file and directory variants ("file" or "dir").
    void __copyFileOrDir(const std::string& jsonText, const std::string& withProcessType);
    void __moveFileOrDir(const std::string& jsonText, const std::string& withProcessType);
    bool __removeFileOrDir(const std::string& jsonText, const std::string& withProcessType);

    void answer(const Value& options, const Value& answerObject) const;

    std::weak_ptr<ScriptTarget> webView_;
};

}  // namespace oriole::bridge
