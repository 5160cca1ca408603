// A script function a page handed to native code, called through a message to the page's web
// process; released there when the last native reference goes.
#pragma once

#include "core/script/ScriptFunction.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>

namespace oriole::gtk {

class KeptScriptFunction : public ScriptFunction {
  public:
    KeptScriptFunction(WebKitWebView* view, std::uint64_t id);
    ~KeptScriptFunction() override;
    KeptScriptFunction(const KeptScriptFunction&) = delete;
    KeptScriptFunction& operator=(const KeptScriptFunction&) = delete;

    bool isFunction() const override { return view_ != nullptr; }
    std::optional<nlohmann::json> call(const std::vector<nlohmann::json>& args) override;
    void post(const std::vector<nlohmann::json>& args) override;

  private:
    static void forget(gpointer self, GObject*);
    WebKitUserMessage* callMessage(const std::vector<nlohmann::json>& args) const;
    WebKitWebView* view_;
    std::uint64_t id_;
};

}  // namespace oriole::gtk
