// The one fake desktop for in-process bridge tests: windows that keep their frame and limits,
// a host for a page's web view, and desktop services that record what they were asked.
#pragma once

#include "FakeAppServices.h"
#include "FakeDesktopServices.h"
#include "FakeFileHandoff.h"
#include "FakePanels.h"
#include "platform/Desktop.h"
#include "platform/WebViewHost.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oriole::testing {

struct FakeWindow : platform::PlatformWindow {
    // When given a counter, each construction adds one and each destruction subtracts one, so
    // tests can tell how many windows are still alive. The counter must outlive the window.
    explicit FakeWindow(int* live = nullptr) : live(live) {
        if (live) ++*live;
    }
    ~FakeWindow() override {
        if (live) --*live;
    }
    // Style, shadow, buttons and aspect ratio are ignored; only the frame, the size limits and the
    // show, miniaturize and full-screen flags are kept.
    unsigned long styleMask() const override { return 0; }
    void setStyleMask(unsigned long) override {}
    void setHasShadow(bool) override {}
    void setButtonHidden(platform::WindowButton, bool) override {}
    void setContentAspectRatio(platform::Size) override {}
    double titleBarHeight() const override { return 0; }
    platform::Rect frame() const override { return rect; }
    void setFrame(platform::Rect frame, bool) override { rect = frame; }
    void setMinSize(platform::Size size) override { min = size; }
    void setMaxSize(platform::Size size) override { max = size; }
    std::optional<platform::Size> minSize() const override { return min; }
    std::optional<platform::Size> maxSize() const override { return max; }
    void showWindow() override { shown = true; }
    void miniaturize() override { miniaturized = true; }
    void deminiaturize() override { miniaturized = false; }
    void toggleFullScreen() override { fullScreen = !fullScreen; }

    int* live;
    // A fixed starting frame, so a test can tell whether anything called setFrame.
    platform::Rect rect{10, 20, 300, 200};
    // These stay empty until set, so minSize and maxSize report nullopt by default.
    std::optional<platform::Size> min, max;
    bool shown = false, miniaturized = false, fullScreen = false;
};

struct FakeHost : platform::WebViewHost {
    // The test sets these window pointers; the host does not own them, and each is null unless
    // set.
    platform::PlatformWindow* window() override { return page; }
    platform::PlatformWindow* mainWindow() override { return main; }
    std::shared_ptr<ScriptFunction> keptFunction(std::uint64_t) override { return nullptr; }
    std::unique_ptr<platform::PlatformWindow> openWindow(
        const std::optional<std::string>& url) override {
        // Records the requested URL, nullopt included, and hands the caller ownership of a window
        // counted in liveOpened.
        openedURLs.push_back(url);
        auto window = std::make_unique<FakeWindow>(&liveOpened);
        // lastOpened stays valid only while the caller keeps the returned window; liveOpened shows
        // whether it still exists.
        lastOpened = window.get();
        return window;
    }
    platform::PlatformWindow* lastRequestedWindow() override { return requested; }
    void setDropDelegate(std::weak_ptr<platform::DropDelegate> delegate) override {
        // Holds the delegate weakly, so the host never keeps it alive; a test locks the pointer to
        // reach it.
        drop = std::move(delegate);
    }
    void setCustomUserAgent(const std::string& userAgent) override { this->userAgent = userAgent; }

    FakeWindow* page = nullptr;
    FakeWindow* main = nullptr;
    FakeWindow* requested = nullptr;
    std::vector<std::optional<std::string>> openedURLs;
    int liveOpened = 0;
    FakeWindow* lastOpened = nullptr;
    std::weak_ptr<platform::DropDelegate> drop;
    std::optional<std::string> userAgent;
};

struct FakeRecentDocuments : platform::RecentDocuments {
    bool contains(const std::string& uri) override {
        return std::find(uris.begin(), uris.end(), uri) != uris.end();
    }
    // Adds a URI only if absent and reports success either way. The count of 10 from maximumCount
    // is not applied here.
    bool add(const std::string& uri) override {
        if (!contains(uri)) uris.push_back(uri);
        return true;
    }
    void clear() override { uris.clear(); }
    std::size_t maximumCount() override { return 10; }

    std::vector<std::string> uris;
};

struct FakePrinting : platform::Printing {
    // Calls done at once with the configured result and counts each request.
    void printPage(platform::WebViewHost*, std::function<void(bool)> done) override {
        ++dialogs;
        done(printed);
    }
    void printPageToPdf(platform::WebViewHost*, const std::string& path,
                        std::function<void(bool, const std::string&)> done) override {
        // Records the path only and writes no file. The error text is empty on success and
        // "nothing printed" otherwise.
        pdfs.push_back(path);
        done(printed, printed ? "" : "nothing printed");
    }
    bool printed = true;
    int dialogs = 0;
    std::vector<std::string> pdfs;
};

/// Encodes an image as "<format number>:" and the source bytes, and reads the size "WxH" that
/// follows "image:" in the source; any other source is no image.
struct FakeImages : platform::Images {
    std::optional<std::string> encodeImage(std::string_view imageBytes,
                                           ImageFormat format) override {
        // The format is recorded even when the bytes are rejected.
        formats.push_back(format);
        if (!imageBytes.starts_with("image:")) return std::nullopt;
        // For example, a format whose value is 2 with source "image:3x4" encodes to "2:image:3x4".
        return std::to_string(static_cast<int>(format)) + ":" + std::string(imageBytes);
    }
    std::optional<platform::Size> imageSize(std::string_view imageBytes) override {
        double width = 0, height = 0;
        // "image:640x480" gives 640 by 480, while "image:640" fails because sscanf fills only one
        // value.
        if (!imageBytes.starts_with("image:") ||
            std::sscanf(std::string(imageBytes.substr(6)).c_str(), "%lfx%lf", &width, &height) != 2)
            return std::nullopt;
        return platform::Size{width, height};
    }
    std::vector<ImageFormat> formats;
};

struct FakeDesktop : platform::Desktop, platform::Screens, platform::FileImages, platform::Fonts {
    // Screens, FileImages and Fonts are answered by this object itself. The other services are
    // member fakes, returned by reference so tests can inspect or set their state.
    platform::Screens& screens() override { return *this; }
    platform::FileImages& fileImages() override { return *this; }
    platform::Fonts& fonts() override { return *this; }
    platform::Images& images() override { return imageCoder; }
    platform::Panels& panels() override { return fakePanels; }
    platform::FileHandoff& fileHandoff() override { return handoff; }
    platform::AppServices& appServices() override { return app; }
    platform::RecentDocuments& recentDocuments() override { return recent; }
    platform::Printing& printing() override { return print; }
    platform::DockTile& dockTile() override { return dock; }
    platform::UserNotifications& userNotifications() override { return notifications; }
    platform::GrowlFramework& growl() override { return growlFramework; }
    platform::Sounds& sounds() override { return soundPlayer; }
    platform::Clipboard& clipboard() override { return pasteboard; }

    std::optional<platform::Rect> visibleFrame() override { return visible; }
    double standardTitleBarHeight() override { return 28; }
    bool renderIcon(const std::string& path, const std::string& pngOut, int size) override {
        // Records each call even when iconRenders is false; in that case the && stops before any
        // file is written.
        iconCalls.emplace_back(path, size);
        return iconRenders && writeFile(pngOut);
    }
    bool convertToPng(const std::string& image, const std::string& pngOut) override {
        converted.push_back(image);
        return writeFile(pngOut);
    }
    nlohmann::json fontRecords() override { return fontList; }
    std::vector<std::string> fontNames() override {
        std::vector<std::string> names;
        // A record without fontName contributes an empty string.
        for (const auto& record : fontList) names.push_back(record.value("fontName", ""));
        return names;
    }
    std::vector<std::string> familyNames() override {
        std::vector<std::string> names;
        // Names come from the object's keys, which nlohmann::json keeps sorted by default.
        for (const auto& [family, members] : familyList.items()) names.push_back(family);
        return names;
    }
    std::optional<nlohmann::json> familyMembers(const std::string& family) override {
        if (!familyList.contains(family)) return std::nullopt;
        return familyList[family];
    }
    /// 1.25 times the size for a font of fontNames() or a family of familyList.
    std::optional<double> defaultLineHeight(const std::string& fontName, double points) override {
        // The size is recorded before the lookup, so failed lookups are recorded too. For example,
        // 12 points for a known font gives 15.
        lineHeightSizes.push_back(points);
        const auto names = fontNames();
        if (!familyList.contains(fontName) &&
            std::find(names.begin(), names.end(), fontName) == names.end())
            return std::nullopt;
        return points * 1.25;
    }

    // Writes the three bytes "png", not a real image, and succeeds only if the file both opens and
    // closes without error.
    static bool writeFile(const std::string& path) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return false;
        std::fputs("png", file);
        return std::fclose(file) == 0;
    }

    // A test can set this to nullopt to report no visible screen frame.
    std::optional<platform::Rect> visible = platform::Rect{0, 0, 1280, 1000};
    bool iconRenders = true;
    std::vector<std::pair<std::string, int>> iconCalls;
    std::vector<std::string> converted;
    // An array of font records, each read through its "fontName" field by fontNames.
    nlohmann::json fontList = nlohmann::json::array();
    /// Family name -> its members, as familyMembers answers them.
    nlohmann::json familyList = nlohmann::json::object();
    std::vector<double> lineHeightSizes;
    FakePanels fakePanels;
    FakeImages imageCoder;
    FakeFileHandoff handoff;
    FakeAppServices app;
    FakeRecentDocuments recent;
    FakePrinting print;
    FakeDockTile dock;
    FakeUserNotifications notifications;
    FakeGrowlFramework growlFramework;
    FakeSounds soundPlayer;
    FakeClipboard pasteboard;
};

}  // namespace oriole::testing
