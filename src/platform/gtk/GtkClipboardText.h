// Plain text on the CLIPBOARD selection through GtkClipboard.
#pragma once

#include "platform/DesktopServices.h"

#include <optional>
#include <string>

namespace oriole::gtk {

class GtkClipboardText final : public platform::Clipboard {
  public:
    void setText(const std::optional<std::string>& text) override;
    /// Asks the clipboard's owner for text and waits, running the main loop, at most
    /// kPasteTimeoutMs (another program that owns the clipboard may never answer).
    std::optional<std::string> text() override;

    static constexpr int kPasteTimeoutMs = 3000;
};

}  // namespace oriole::gtk
