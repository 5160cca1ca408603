// `oriole.binaryFileWriter`: writes files that page script alone cannot (bytes given as
// numbers, base64, text as UTF-8, images in a chosen format), reads text files in a chosen
// encoding and measures image files. Every operation takes one JSON text of options and,
// apart from the synchronous text read, answers through the callback the options name.
#pragma once

#include "bridge/BridgeObject.h"
#include "core/script/ScriptTarget.h"

#include <memory>
#include <optional>
#include <string>

namespace oriole {
struct AppContext;
}
namespace oriole::platform {
class WebViewHost;
}

namespace oriole::bridge {

class WebViewDelegate;

class BinaryFileWriter : public BridgeObject {
  public:
    /// The root's `binaryFileWriter`.
    static std::shared_ptr<BridgeObject> create(WebViewDelegate& root);
    /// Answers the page `webView` shows; alerts go over `host`'s window. `host` and `app`
    /// outlive the object.
    BinaryFileWriter(std::weak_ptr<ScriptTarget> webView, platform::WebViewHost* host,
                     const AppContext& app);

    const BridgeClass& bridgeClass() const override;
    /// The class table, without an object.
    static const BridgeClass& scriptClass();

    // The operations, each taking its options.
    void writeBinaryArray(const Options& options);
    void base64ToFile(const Options& options);
    void writeTextToFile(const Options& options);
    void base64ToImageFile(const Options& options);
    void imageFileConvertToOthers(const Options& options);
    /// The file's text when `async` is false, else "" (the text follows through the callback).
    std::string getTextFromFile(const Options& options);
    void getImageFileInfo(const Options& options);

  private:
    enum class Payload { Bytes, Text, Base64 };

    /// The positioned write: the parent folders made, the file cut to `offset`, the probe,
    /// then one write; the result goes to the options' callback.
    void positionedWrite(const Options& options, Payload kind, const std::string& payload,
                         std::uint64_t offset, bool append);
    /// Writes the image `source` holds (none: unreadable) as `imageType` chooses, atomically.
    void writeImage(const Options& options, const std::optional<std::string>& source);
    /// The modal "Can't save file" alert over the page's window, with the system's reason.
    void showErrorAlert(const std::string& message, const std::string& additionalInfo);
    /// Makes the parent folder chain of `path`.
    void makeParentFolders(const std::string& path) const;
    Reply replyFor(const Options& options) const;

    std::weak_ptr<ScriptTarget> webView_;
    platform::WebViewHost* host_;
    const AppContext& app_;
};

}  // namespace oriole::bridge
