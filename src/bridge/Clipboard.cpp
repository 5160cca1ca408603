/*
 * Exposes the desktop clipboard to pages as a bridge object. create makes one only when the root
 * has a desktop, and the class table maps the script names copy and paste onto the two methods,
 * which pass straight through to the platform clipboard.
 */
#include "bridge/Clipboard.h"

#include "bridge/WebViewDelegate.h"
#include "platform/Desktop.h"

namespace oriole::bridge {

std::shared_ptr<BridgeObject> Clipboard::create(WebViewDelegate& root) {
    platform::Desktop* desktop = root.desktop();
    // Without a desktop no object is made and null is answered.
    return desktop ? std::make_shared<Clipboard>(desktop->clipboard()) : nullptr;
}

const BridgeClass& Clipboard::bridgeClass() const {
    return scriptClass();
}

const BridgeClass& Clipboard::scriptClass() {
    // Every operation is callable; no field is visible.
    static BridgeClass& cls = []() -> BridgeClass& {
        static BridgeClass c("Clipboard");
        c.names({{"copy:", "copy"}, {"paste", "paste"}});
        c.op("copy:", &Clipboard::copy)
            .onFailureNoAnswer()
            .doc("Puts the text on the clipboard as plain text, replacing what it held.")
            .op("paste", &Clipboard::paste)
            .onFailure("")
            .doc("Answers the clipboard's text, or the empty text when it holds none.");
        return c;
    }();
    return cls;
}

void Clipboard::copy(const std::optional<std::string>& text) {
    clipboard_.setText(text);
}

std::string Clipboard::paste() {
    return clipboard_.text().value_or("");
}

}  // namespace oriole::bridge
